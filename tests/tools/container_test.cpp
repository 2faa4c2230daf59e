// The Mac container reader: every wrapper unpacks to the same PICT
// resources, and damaged ones are refused with what is wrong in words.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/mac_containers.h"
#include "tools/pictconv/container.h"

namespace pictconv {
namespace {
namespace mac = vexlor_test::mac;
using mac::Bytes;

// Stand-ins for pictures: the reader only locates resources, so any bytes
// do, as long as each is told from the others.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = std::uint8_t(seed + i * 7 + (i >> 5));
  }
  return b;
}

const std::vector<mac::Resource> &sampleResources() {
  static const std::vector<mac::Resource> resources = {
      {"ICON", 128, "", Bytes(128, 0x55)},
      {"PICT", 128, "", pattern(300, 1)},
      {"PICT", 1000, "Splash", pattern(1000, 9)},
      {"snd ", 1, "Beep", pattern(40, 3)},
      // Runs of 0x90 and of other bytes, for BinHex's run-length coding.
      {"PICT", -4000, "Runs\x90", [] {
         Bytes b(700, 0x90);
         b.insert(b.end(), 400, 0x00);
         b.push_back(0x90);
         return b;
       }()},
  };
  return resources;
}

std::optional<ContainerKind> kindOf(const Bytes &file) {
  const std::optional<ContainerGuess> guess = sniffContainer(file, file.size());
  return guess ? std::optional(guess->kind) : std::nullopt;
}

void expectSamplePicts(const MacFile &mac) {
  ASSERT_EQ(mac.picts.size(), 3u);
  const std::vector<mac::Resource> &want = sampleResources();
  const mac::Resource *picts[] = {&want[1], &want[2], &want[4]};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mac.picts[i].id, picts[i]->id);
    EXPECT_EQ(mac.picts[i].named, !picts[i]->name.empty());
    EXPECT_EQ(mac.picts[i].name, picts[i]->name);
    ASSERT_LE(std::uint64_t(mac.picts[i].offset) + mac.picts[i].length, mac.resourceFork.size());
    const Bytes got(mac.resourceFork.begin() + mac.picts[i].offset,
                    mac.resourceFork.begin() + mac.picts[i].offset + mac.picts[i].length);
    EXPECT_EQ(got, picts[i]->data);
  }
}

TEST(Container, EveryWrapperGivesTheSamePictResources) {
  const Bytes fork = mac::resourceFork(sampleResources());
  const Bytes data = pattern(2000, 77);
  const struct Case {
    const char *name;
    Bytes file;
    ContainerKind kind;
    bool strong;
    int version;
    bool hasData;
  } cases[] = {
      {"resource fork", fork, ContainerKind::resourceFork, false, 0, false},
      {"AppleDouble", mac::appleFile(false, {}, fork), ContainerKind::appleDouble, true, 0, false},
      {"AppleSingle", mac::appleFile(true, data, fork), ContainerKind::appleSingle, true, 0, true},
      {"MacBinary I", mac::macBinary(1, "Archive", {}, fork), ContainerKind::macBinary, false, 1,
       false},
      {"MacBinary II", mac::macBinary(2, "Archive", data, fork), ContainerKind::macBinary, true, 2,
       true},
      {"MacBinary III", mac::macBinary(3, "Archive", {}, fork), ContainerKind::macBinary, true, 3,
       false},
      {"BinHex", [&] {
         const std::string text = "Archive.sit, as posted\n\n" + mac::binHex("Archive", data, fork);
         return Bytes(text.begin(), text.end());
       }(),
       ContainerKind::binHex, true, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ContainerGuess> guess = sniffContainer(c.file, c.file.size());
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->kind, c.kind);
    EXPECT_EQ(guess->strong, c.strong);
    MacFile mac;
    std::string error;
    ASSERT_TRUE(readContainer(c.kind, c.file, mac, error)) << error;
    EXPECT_EQ(mac.macBinaryVersion, c.version);
    EXPECT_EQ(mac.resourceFork, fork);
    EXPECT_EQ(mac.dataFork, c.hasData ? data : Bytes{});
    expectSamplePicts(mac);
  }
}

// MacBinary as writers leave it: the last fork unpadded, the CRC of a
// version II header left 0.
TEST(Container, MacBinaryWithoutPaddingOrCrcIsRead) {
  const Bytes data = pattern(300, 5);
  Bytes unpadded = mac::macBinary(1, "Photo", data, {});
  unpadded.resize(128 + data.size());
  Bytes noCrc = mac::macBinary(2, "Photo", data, {});
  mac::set16(noCrc, 124, 0);
  for (const Bytes &file : {unpadded, noCrc}) {
    ASSERT_EQ(kindOf(file), ContainerKind::macBinary);
    MacFile mac;
    std::string error;
    ASSERT_TRUE(readContainer(ContainerKind::macBinary, file, mac, error)) << error;
    EXPECT_EQ(mac.dataFork, data);
    EXPECT_TRUE(mac.resourceFork.empty());
  }
}

TEST(Container, OtherFilesAreNoContainers) {
  Bytes pictWithPreamble(600, 0);
  pictWithPreamble[522] = 0x00, pictWithPreamble[523] = 0x11, pictWithPreamble[524] = 0x02,
  pictWithPreamble[525] = 0xFF;
  const std::string bmp = "BM\x36\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00";
  const std::string text = "just some text about BinHex, no line of its own\n";
  const Bytes cases[] = {
      pictWithPreamble,
      Bytes(bmp.begin(), bmp.end()),
      Bytes(text.begin(), text.end()),
      Bytes(2048, 0),
      Bytes(),
      // A fork's header whose data area runs past the file's end.
      [] {
        Bytes b = mac::resourceFork({{"PICT", 1, "", Bytes(10, 1)}});
        mac::set32(b, 8, std::uint32_t(b.size()));
        return b;
      }(),
  };
  for (const Bytes &file : cases) {
    EXPECT_FALSE(kindOf(file)) << file.size();
  }
}

// How each damage is told: a substring of the message.
struct Damage {
  const char *name;
  ContainerKind kind;
  std::function<Bytes()> make;
  const char *message;
};

TEST(Container, DamagedContainersAreRefusedInWords) {
  const std::vector<mac::Resource> resources = {{"PICT", 128, "A", pattern(64, 1)},
                                                {"PICT", 129, "", pattern(64, 2)}};
  mac::ForkLayout layout;
  const Bytes fork = mac::resourceFork(resources, &layout);
  auto forkWith = [&](const std::function<void(Bytes &)> &change) {
    return [=] {
      Bytes b = fork;
      change(b);
      return b;
    };
  };
  const std::string hex = mac::binHex("A", {}, fork);
  auto hexWith = [&](const std::function<void(std::string &)> &change) {
    return [=] {
      std::string t = hex;
      change(t);
      return Bytes(t.begin(), t.end());
    };
  };
  const Damage cases[] = {
      {"map past the end", ContainerKind::resourceFork,
       forkWith([](Bytes &b) { mac::set32(b, 12, 0x00FFFFFF); }), "lies outside the fork"},
      {"data area past the end", ContainerKind::resourceFork,
       forkWith([](Bytes &b) { mac::set32(b, 8, 0x7FFFFFFF); }), "data area"},
      {"type list outside the map", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { mac::set16(b, layout.mapAt + 24, 0xFFF0); }),
       "type list (at byte 65520 of the map) lies outside the map"},
      {"too many types", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { mac::set16(b, layout.typeListAt, 0x0FFF); }),
       "type list of 4096 types runs past the map's end"},
      {"reference list looping onto the type list", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { mac::set16(b, layout.typeListAt + 2 + 6, 0); }),
       "the type list and the reference list of 'PICT' overlap"},
      {"data offset outside the data area", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { b[layout.firstReferenceAt + 5] = 0x7F; }),
       "PICT 128 \"A\"'s data (at byte 8323072 of the data area) lies outside"},
      {"resource length past the data area", ContainerKind::resourceFork,
       forkWith([](Bytes &b) { mac::set32(b, 256, 0x10000); }),
       "PICT 128 \"A\"'s 65536 bytes run past the data area's end"},
      {"name outside the map", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { mac::set16(b, layout.firstReferenceAt + 2, 0xFF00); }),
       "name lies outside the resource map"},
      {"two resources on one's bytes", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) {
         for (int i = 5; i < 8; ++i) {
           b[layout.firstReferenceAt + 12 + std::size_t(i)] = b[layout.firstReferenceAt + std::size_t(i)];
         }
       }),
       "share bytes"},
      {"one ID twice", ContainerKind::resourceFork,
       forkWith([&](Bytes &b) { mac::set16(b, layout.firstReferenceAt + 12, 128); }),
       "two PICT resources have ID 128"},
      {"AppleDouble fork past the end", ContainerKind::appleDouble,
       [&] {
         Bytes b = mac::appleFile(false, {}, fork);
         mac::set32(b, 26 + 12 + 8, std::uint32_t(fork.size() + 1));
         return b;
       },
       "resource fork"},
      {"AppleDouble of version 3", ContainerKind::appleDouble,
       [&] {
         Bytes b = mac::appleFile(false, {}, fork);
         mac::set32(b, 4, 0x00030000);
         return b;
       },
       "version 0x0003"},
      {"AppleSingle entries past the end", ContainerKind::appleSingle,
       [] {
         Bytes b = mac::appleFile(true, {}, {});
         mac::set16(b, 24, 0xFFFF);
         return b;
       },
       "65535 entries run past its end"},
      {"MacBinary II header CRC", ContainerKind::macBinary,
       [&] {
         Bytes b = mac::macBinary(2, "Archive", {}, fork);
         b[2] ^= 0x20; // the name changed behind the CRC's back
         return b;
       },
       "the MacBinary header's CRC fails"},
      {"MacBinary cut short", ContainerKind::macBinary,
       [&] {
         Bytes b = mac::macBinary(1, "Archive", {}, fork);
         b.resize(200);
         return b;
       },
       "the MacBinary file ends early"},
      {"BinHex header CRC", ContainerKind::binHex,
       [&] {
         const std::string t = mac::binHex("A", {}, fork, mac::SpoiltCrc::header);
         return Bytes(t.begin(), t.end());
       },
       "the BinHex header's CRC fails"},
      {"BinHex data fork CRC", ContainerKind::binHex,
       [&] {
         const std::string t = mac::binHex("A", pattern(30, 1), fork, mac::SpoiltCrc::data);
         return Bytes(t.begin(), t.end());
       },
       "the BinHex data fork's CRC fails"},
      {"BinHex resource fork CRC", ContainerKind::binHex,
       [&] {
         const std::string t = mac::binHex("A", {}, fork, mac::SpoiltCrc::resource);
         return Bytes(t.begin(), t.end());
       },
       "the BinHex resource fork's CRC fails"},
      {"BinHex cut short", ContainerKind::binHex,
       hexWith([](std::string &t) { t.resize(t.size() / 2); }),
       "the BinHex text ends early: it holds"},
      {"BinHex with no encoded part", ContainerKind::binHex,
       [] {
         const std::string t = "(This file must be converted with BinHex 4.0)\n";
         return Bytes(t.begin(), t.end());
       },
       "no colon opens its encoded part"},
      {"BinHex with a foreign character", ContainerKind::binHex,
       hexWith([](std::string &t) { t[t.find(':') + 10] = '7'; }), "a character outside its table"},
      {"BinHex repeating before any byte", ContainerKind::binHex,
       [] {
         // 0x90 0x05 as the first bytes: 100100 000000 0101.. is "N!8".
         const std::string t = "(This file must be converted with BinHex 4.0)\n:N!8!!!!:\n";
         return Bytes(t.begin(), t.end());
       },
       "repeats a byte before any byte came"},
  };
  for (const Damage &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = c.make();
    MacFile mac;
    std::string error;
    EXPECT_FALSE(readContainer(c.kind, file, mac, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(mac.picts.empty());
  }
}

// Every cut of a container and every byte flipped in its map or header is
// read or refused, never read past (the sanitizers watch).
TEST(Container, EveryCutAndFlipIsReadOrRefused) {
  const Bytes fork = mac::resourceFork(sampleResources());
  const std::string hex = mac::binHex("A", pattern(50, 1), fork);
  const Bytes files[] = {fork, mac::appleFile(true, pattern(50, 1), fork),
                         mac::macBinary(2, "A", {}, fork), Bytes(hex.begin(), hex.end())};
  const ContainerKind kinds[] = {ContainerKind::resourceFork, ContainerKind::appleSingle,
                                 ContainerKind::macBinary, ContainerKind::binHex};
  for (std::size_t f = 0; f < 4; ++f) {
    for (std::size_t cut = 0; cut < files[f].size(); cut += 7) {
      const Bytes b(files[f].begin(), files[f].begin() + std::ptrdiff_t(cut));
      MacFile mac;
      std::string error;
      if (!readContainer(kinds[f], b, mac, error)) {
        EXPECT_FALSE(error.empty());
      }
    }
    for (std::size_t at = 0; at < files[f].size(); ++at) {
      // The fork's own data is opaque: flips there change nothing read.
      if (f == 0 && at >= 256 && at < fork.size() - 120) {
        continue;
      }
      Bytes b = files[f];
      b[at] ^= 0xA5;
      MacFile mac;
      std::string error;
      if (!readContainer(kinds[f], b, mac, error)) {
        EXPECT_FALSE(error.empty());
      }
      for (const PictResource &p : mac.picts) {
        EXPECT_LE(std::uint64_t(p.offset) + p.length, mac.resourceFork.size());
      }
    }
  }
}

TEST(Container, ResourceNamesBecomeSafeFileNames) {
  const struct Case {
    std::string name;
    const char *safe;
  } cases[] = {
      {"Splash", "Splash"},
      {"Splash Screen #2", "Splash-Screen-2"},
      {"../../etc/passwd", "etc-passwd"},
      {"a/b\\c:d", "a-b-c-d"},
      {"Caf\x8E", "Caf"},          // Mac Roman e-acute
      {"...", ""},
      {"name.", "name"},
      {"S...l", "S.l"},
      {"a .b", "a-b"},
      {"\x01\x02", ""},
      {std::string(80, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(safeResourceName(c.name), c.safe) << c.name;
  }
  PictResource named{1000, true, "Splash", 0, 0};
  PictResource bare{-128, false, "", 0, 0};
  EXPECT_EQ(resourceSuffix(named), ".PICT-1000-Splash");
  EXPECT_EQ(resourceSuffix(bare), ".PICT--128");
  EXPECT_EQ(resourceLabel(named), "PICT 1000 \"Splash\"");
}

TEST(Container, CrcIsXmodems) {
  // The check value of CRC-16/XMODEM.
  const std::string check = "123456789";
  EXPECT_EQ(crc16Xmodem(Bytes(check.begin(), check.end())), 0x31C3);
}

} // namespace
} // namespace pictconv
