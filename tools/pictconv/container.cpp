#include "tools/pictconv/container.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace pictconv {
namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t at) { return std::uint32_t(b[at]) << 8 | b[at + 1]; }
std::uint32_t be24(Bytes b, std::size_t at) { return be16(b, at) << 8 | b[at + 2]; }
std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// [at, at + length) lies within [0, size): in 64 bits, so that no length
// from the file wraps.
bool within(std::uint64_t at, std::uint64_t length, std::uint64_t size) {
  return at <= size && length <= size - at;
}

std::string hex16(std::uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", unsigned(value & 0xFFFF));
  return text;
}


constexpr std::uint32_t kPict = 0x50494354; // 'PICT'
constexpr std::size_t kForkHeaderBytes = 16;
constexpr std::size_t kMapHeaderBytes = 28;
constexpr std::size_t kTypeEntryBytes = 8;
constexpr std::size_t kReferenceBytes = 12;

constexpr std::uint32_t kAppleSingleMagic = 0x00051600;
constexpr std::uint32_t kAppleDoubleMagic = 0x00051607;
constexpr std::size_t kAppleHeaderBytes = 26;
constexpr std::size_t kAppleEntryBytes = 12;
constexpr std::uint32_t kAppleDataFork = 1;
constexpr std::uint32_t kAppleResourceFork = 2;

constexpr std::size_t kMacBinaryHeader = 128;
// Forks longer than this are no MacBinary file's: the format's lengths are
// signed 32-bit numbers.
constexpr std::uint32_t kMacBinaryMaxFork = 0x7FFFFFFF;

constexpr std::string_view kBinHexLine = "(This file must be converted with BinHex";

// A raw fork's header whose areas lie in the file, apart, behind it, with a
// map large enough for its own header and the type count.
bool forkHeaderFits(Bytes head, std::uint64_t size) {
  if (head.size() < kForkHeaderBytes) {
    return false;
  }
  const std::uint64_t dataAt = be32(head, 0);
  const std::uint64_t mapAt = be32(head, 4);
  const std::uint64_t dataLength = be32(head, 8);
  const std::uint64_t mapLength = be32(head, 12);
  if (dataAt < kForkHeaderBytes || mapAt < kForkHeaderBytes ||
      mapLength < kMapHeaderBytes + 2 || !within(dataAt, dataLength, size) ||
      !within(mapAt, mapLength, size)) {
    return false;
  }
  return dataAt + dataLength <= mapAt || mapAt + mapLength <= dataAt;
}

std::uint64_t padded128(std::uint64_t n) { return (n + 127) / 128 * 128; }

// What MacBinary's forks take at least: the last one may lack its padding.
std::uint64_t macBinaryForksBytes(std::uint64_t dataLength, std::uint64_t resourceLength) {
  return resourceLength == 0 ? dataLength : padded128(dataLength) + resourceLength;
}

// MacBinary's fixed zeros and a name of 1 to 63 characters, with forks that
// fit the file (the last one may lack its padding).
bool macBinaryShape(Bytes head, std::uint64_t size) {
  if (head.size() < kMacBinaryHeader || head[0] != 0 || head[1] == 0 || head[1] > 63 ||
      head[74] != 0 || head[82] != 0) {
    return false;
  }
  const std::uint32_t dataLength = be32(head, 83);
  const std::uint32_t resourceLength = be32(head, 87);
  if (dataLength > kMacBinaryMaxFork || resourceLength > kMacBinaryMaxFork ||
      (dataLength == 0 && resourceLength == 0)) {
    return false;
  }
  const std::uint64_t secondary = padded128(be16(head, 120));
  return kMacBinaryHeader + secondary + macBinaryForksBytes(dataLength, resourceLength) <= size;
}

bool macBinaryCrcHolds(Bytes head) {
  return crc16Xmodem(head.first(124)) == be16(head, 124);
}

bool macBinarySigned(Bytes head) {
  return head[102] == 'm' && head[103] == 'B' && head[104] == 'I' && head[105] == 'N';
}

// MacBinary I left everything past the creation and modification dates zero.
bool macBinaryOneTail(Bytes head) {
  return std::all_of(head.begin() + 99, head.begin() + 128, [](std::uint8_t b) { return b == 0; });
}

std::size_t binHexLineAt(Bytes head) {
  const std::string_view text(reinterpret_cast<const char *>(head.data()), head.size());
  return text.find(kBinHexLine);
}

// BinHex's 64 characters, in the order of the values they stand for.
constexpr std::string_view kBinHexAlphabet =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

constexpr std::array<std::int8_t, 256> binHexValues() {
  std::array<std::int8_t, 256> values{};
  for (auto &v : values) {
    v = -1;
  }
  for (std::size_t i = 0; i < kBinHexAlphabet.size(); ++i) {
    values[std::uint8_t(kBinHexAlphabet[i])] = std::int8_t(i);
  }
  return values;
}
constexpr std::array<std::int8_t, 256> kBinHexValues = binHexValues();
static_assert(kBinHexAlphabet.size() == 64);

bool binHexSpace(std::uint8_t c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

// The bytes a BinHex text stands for, run-length coding undone, up to the
// closing colon; stops early once want bytes are out (want grows when the
// header is read: see readBinHex).
class BinHexReader {
public:
  BinHexReader(Bytes text, std::size_t at) : text_(text), at_(at) {}

  // Decodes until out holds want bytes or the text ends. False with error
  // for a character outside the table or a run with nothing to repeat.
  bool fill(std::vector<std::uint8_t> &out, std::uint64_t want, std::string &error) {
    while (out.size() < want) {
      if (repeats_ > 0) {
        out.push_back(last_);
        --repeats_;
        continue;
      }
      int byte = 0;
      if (!nextByte(byte, error)) {
        return false;
      }
      if (byte < 0) {
        return true; // the text ended
      }
      if (pendingMarker_) {
        pendingMarker_ = false;
        if (byte == 0) {
          out.push_back(0x90);
          last_ = 0x90;
          haveLast_ = true;
        } else if (!haveLast_) {
          error = "the BinHex text repeats a byte before any byte came";
          return false;
        } else {
          // n in all, the one already out among them.
          repeats_ = byte - 1;
        }
      } else if (byte == 0x90) {
        pendingMarker_ = true;
      } else {
        out.push_back(std::uint8_t(byte));
        last_ = std::uint8_t(byte);
        haveLast_ = true;
      }
    }
    return true;
  }
  bool closed() const { return closed_; }

private:
  // The next 8-bit byte of the 6-bit text; -1 at its end.
  bool nextByte(int &byte, std::string &error) {
    while (bitCount_ < 8) {
      if (ended_) {
        byte = -1;
        return true;
      }
      int value = -1;
      if (!nextValue(value, error)) {
        return false;
      }
      if (value < 0) {
        ended_ = true;
        continue;
      }
      bits_ = (bits_ << 6 | std::uint32_t(value)) & 0xFFFFFF;
      bitCount_ += 6;
    }
    bitCount_ -= 8;
    byte = int((bits_ >> bitCount_) & 0xFF);
    return true;
  }

  bool nextValue(int &value, std::string &error) {
    while (at_ < text_.size()) {
      const std::uint8_t c = text_[at_++];
      if (binHexSpace(c)) {
        continue;
      }
      if (c == ':') {
        closed_ = true;
        at_ = text_.size();
        value = -1;
        return true;
      }
      if (kBinHexValues[c] < 0) {
        error = "the BinHex text holds a character outside its table at byte " +
                std::to_string(at_ - 1);
        return false;
      }
      value = kBinHexValues[c];
      return true;
    }
    value = -1;
    return true;
  }

  Bytes text_;
  std::size_t at_;
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  bool ended_ = false;
  bool closed_ = false;
  bool pendingMarker_ = false;
  bool haveLast_ = false;
  std::uint8_t last_ = 0;
  int repeats_ = 0; // of last_, still to come out
};

bool readBinHex(Bytes file, MacFile &out, std::string &error) {
  const std::size_t line = binHexLineAt(file);
  if (line == std::string_view::npos) {
    error = "no BinHex 4.0 line in the file";
    return false;
  }
  // The encoded text starts at the first colon that begins a line after it.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = line + kBinHexLine.size(); i < file.size(); ++i) {
    if (file[i] == ':' && (file[i - 1] == '\n' || file[i - 1] == '\r' || file[i - 1] == ')')) {
      start = i + 1;
      break;
    }
  }
  if (start == std::string_view::npos) {
    error = "the BinHex text ends early: no colon opens its encoded part";
    return false;
  }
  BinHexReader reader(file, start);
  std::vector<std::uint8_t> bytes;
  auto cutShort = [&](std::uint64_t want) {
    error = "the BinHex text ends early: it holds " + std::to_string(bytes.size()) + " of the " +
            std::to_string(want) + " bytes its header gives" +
            (reader.closed() ? "" : ", and no colon closes it");
    return false;
  };
  if (!reader.fill(bytes, 1, error)) {
    return false;
  }
  if (bytes.empty()) {
    return cutShort(1);
  }
  const std::size_t nameLength = bytes[0];
  if (nameLength < 1 || nameLength > 63) {
    error = "the BinHex header's name is " + std::to_string(nameLength) +
            " characters long (1 to 63 are allowed)";
    return false;
  }
  // Length, name, version, type, creator, flags, two fork lengths.
  const std::size_t headerBytes = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4;
  if (!reader.fill(bytes, headerBytes + 2, error)) {
    return false;
  }
  if (bytes.size() < headerBytes + 2) {
    return cutShort(headerBytes + 2);
  }
  const Bytes header(bytes.data(), headerBytes);
  if (crc16Xmodem(header) != be16(bytes, headerBytes)) {
    error = "the BinHex header's CRC fails (it holds " + hex16(be16(bytes, headerBytes)) +
            ", the header sums to " + hex16(crc16Xmodem(header)) + ")";
    return false;
  }
  const std::uint64_t dataLength = be32(bytes, headerBytes - 8);
  const std::uint64_t resourceLength = be32(bytes, headerBytes - 4);
  const std::uint64_t total = headerBytes + 2 + dataLength + 2 + resourceLength + 2;
  if (dataLength + resourceLength > kMaxContainerBytes) {
    error = "the BinHex file's forks are larger than pictconv reads (" +
            std::to_string(kMaxContainerBytes >> 20) + " MiB)";
    return false;
  }
  // Run-length coding can make many bytes of few characters, but never
  // more than the header's lengths are decoded.
  if (!reader.fill(bytes, total, error)) {
    return false;
  }
  if (bytes.size() < total) {
    return cutShort(total);
  }
  const Bytes all(bytes);
  const std::size_t dataAt = headerBytes + 2;
  const Bytes data = all.subspan(dataAt, std::size_t(dataLength));
  const std::size_t resourceAt = dataAt + std::size_t(dataLength) + 2;
  const Bytes resource = all.subspan(resourceAt, std::size_t(resourceLength));
  const std::uint32_t dataCrc = be16(all, resourceAt - 2);
  const std::uint32_t resourceCrc = be16(all, resourceAt + std::size_t(resourceLength));
  if (crc16Xmodem(data) != dataCrc) {
    error = "the BinHex data fork's CRC fails (it holds " + hex16(dataCrc) +
            ", the fork sums to " + hex16(crc16Xmodem(data)) + ")";
    return false;
  }
  if (crc16Xmodem(resource) != resourceCrc) {
    error = "the BinHex resource fork's CRC fails (it holds " + hex16(resourceCrc) +
            ", the fork sums to " + hex16(crc16Xmodem(resource)) + ")";
    return false;
  }
  out.dataFork.assign(data.begin(), data.end());
  out.resourceFork.assign(resource.begin(), resource.end());
  return true;
}

bool readAppleFile(Bytes file, bool single, MacFile &out, std::string &error) {
  const char *what = single ? "AppleSingle" : "AppleDouble";
  if (file.size() < kAppleHeaderBytes) {
    error = std::string("the ") + what + " header ends early, at byte " +
            std::to_string(file.size());
    return false;
  }
  const std::uint32_t version = be32(file, 4);
  if (version != 0x00010000 && version != 0x00020000) {
    error = std::string("the ") + what + " file is of version " + hex16(version >> 16) +
            " (1 and 2 are read)";
    return false;
  }
  const std::size_t count = be16(file, 24);
  if (!within(kAppleHeaderBytes, std::uint64_t(count) * kAppleEntryBytes, file.size())) {
    error = std::string("the ") + what + " file's " + std::to_string(count) +
            " entries run past its end";
    return false;
  }
  bool seenData = false;
  bool seenResource = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kAppleHeaderBytes + i * kAppleEntryBytes;
    const std::uint32_t id = be32(file, entry);
    const std::uint32_t at = be32(file, entry + 4);
    const std::uint32_t length = be32(file, entry + 8);
    if (id != kAppleDataFork && id != kAppleResourceFork) {
      continue;
    }
    const char *fork = id == kAppleDataFork ? "data" : "resource";
    bool &seen = id == kAppleDataFork ? seenData : seenResource;
    if (seen) {
      error = std::string("the ") + what + " file has two " + fork + " forks";
      return false;
    }
    seen = true;
    if (!within(at, length, file.size())) {
      error = std::string("the ") + what + " file's " + fork + " fork (" +
              std::to_string(length) + " bytes at byte " + std::to_string(at) +
              ") lies outside the file of " + std::to_string(file.size()) + " bytes";
      return false;
    }
    const Bytes bytes = file.subspan(at, length);
    (id == kAppleDataFork ? out.dataFork : out.resourceFork).assign(bytes.begin(), bytes.end());
  }
  return true;
}

bool readMacBinary(Bytes file, MacFile &out, std::string &error) {
  if (file.size() < kMacBinaryHeader) {
    error = "the MacBinary header ends early, at byte " + std::to_string(file.size());
    return false;
  }
  const Bytes head = file.first(kMacBinaryHeader);
  const bool signedIII = macBinarySigned(head);
  const bool versionII = head[122] >= 129 || be16(head, 124) != 0;
  if (signedIII || versionII) {
    // A CRC of 0 is one a writer left out, not one that fails.
    if (be16(head, 124) != 0 && !macBinaryCrcHolds(head)) {
      error = "the MacBinary header's CRC fails (it holds " + hex16(be16(head, 124)) +
              ", bytes 0 to 123 sum to " + hex16(crc16Xmodem(head.first(124))) + ")";
      return false;
    }
    out.macBinaryVersion = signedIII ? 3 : 2;
  } else {
    out.macBinaryVersion = 1;
  }
  const std::uint64_t dataLength = be32(head, 83);
  const std::uint64_t resourceLength = be32(head, 87);
  const std::uint64_t secondary = out.macBinaryVersion == 1 ? 0 : padded128(be16(head, 120));
  const std::uint64_t dataAt = kMacBinaryHeader + secondary;
  const std::uint64_t resourceAt = dataAt + padded128(dataLength);
  if (dataLength > kMacBinaryMaxFork || resourceLength > kMacBinaryMaxFork ||
      !within(dataAt, macBinaryForksBytes(dataLength, resourceLength), file.size())) {
    error = "the MacBinary file ends early: its forks (" + std::to_string(dataLength) + " and " +
            std::to_string(resourceLength) + " bytes) need " +
            std::to_string(dataAt + macBinaryForksBytes(dataLength, resourceLength)) +
            " bytes, it has " + std::to_string(file.size());
    return false;
  }
  const Bytes data = file.subspan(std::size_t(dataAt), std::size_t(dataLength));
  const Bytes resource =
      resourceLength == 0 ? Bytes() : file.subspan(std::size_t(resourceAt), std::size_t(resourceLength));
  out.dataFork.assign(data.begin(), data.end());
  out.resourceFork.assign(resource.begin(), resource.end());
  return true;
}

// A byte range a map's list takes, named for messages.
struct Span {
  std::uint64_t at;
  std::uint64_t end;
  std::string what;
};

// The first two of spans that share bytes, if any.
std::optional<std::pair<std::string, std::string>> overlapping(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span &a, const Span &b) { return a.at < b.at || (a.at == b.at && a.end < b.end); });
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].at < spans[i - 1].end && spans[i].end > spans[i].at) {
      return std::make_pair(spans[i - 1].what, spans[i].what);
    }
  }
  return std::nullopt;
}

} // namespace

const char *containerName(ContainerKind kind) {
  switch (kind) {
  case ContainerKind::resourceFork:
    return "a resource fork";
  case ContainerKind::appleSingle:
    return "an AppleSingle file";
  case ContainerKind::appleDouble:
    return "an AppleDouble file";
  case ContainerKind::macBinary:
    return "a MacBinary file";
  default:
    return "a BinHex 4.0 file";
  }
}

std::uint16_t crc16Xmodem(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (const std::uint8_t byte : bytes) {
    crc = std::uint16_t(crc ^ (byte << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = std::uint16_t((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::optional<ContainerGuess> sniffContainer(std::span<const std::uint8_t> head,
                                             std::uint64_t size) {
  if (head.size() >= 4) {
    const std::uint32_t magic = be32(head, 0);
    if (magic == kAppleSingleMagic) {
      return ContainerGuess{ContainerKind::appleSingle, true};
    }
    if (magic == kAppleDoubleMagic) {
      return ContainerGuess{ContainerKind::appleDouble, true};
    }
  }
  if (binHexLineAt(head) != std::string_view::npos) {
    return ContainerGuess{ContainerKind::binHex, true};
  }
  if (macBinaryShape(head, size)) {
    const Bytes header = head.first(kMacBinaryHeader);
    if (macBinarySigned(header) || (be16(header, 124) != 0 && macBinaryCrcHolds(header))) {
      return ContainerGuess{ContainerKind::macBinary, true};
    }
    // A version byte of MacBinary II or later with a CRC that fails is
    // still MacBinary, to be refused for its CRC; but only as a guess.
    if (header[122] >= 129 || macBinaryOneTail(header)) {
      return ContainerGuess{ContainerKind::macBinary, false};
    }
  }
  // The Resource Manager starts the data at byte 256: with a data area
  // that fits, a fork whose map points elsewhere is one to refuse in words.
  if (forkHeaderFits(head, size) ||
      (head.size() >= kForkHeaderBytes && be32(head, 0) == 256 &&
       within(256, be32(head, 8), size) && be32(head, 12) >= kMapHeaderBytes + 2)) {
    return ContainerGuess{ContainerKind::resourceFork, false};
  }
  return std::nullopt;
}

bool readResourceFork(std::span<const std::uint8_t> fork, std::vector<PictResource> &picts,
                      std::string &error) {
  picts.clear();
  const std::uint64_t size = fork.size();
  if (size < kForkHeaderBytes) {
    error = "the resource fork's header ends early, at byte " + std::to_string(size);
    return false;
  }
  const std::uint64_t dataAt = be32(fork, 0);
  const std::uint64_t mapAt = be32(fork, 4);
  const std::uint64_t dataLength = be32(fork, 8);
  const std::uint64_t mapLength = be32(fork, 12);
  if (!within(dataAt, dataLength, size)) {
    error = "the resource fork's data area (" + std::to_string(dataLength) + " bytes at byte " +
            std::to_string(dataAt) + ") lies outside the fork of " + std::to_string(size) +
            " bytes";
    return false;
  }
  if (!within(mapAt, mapLength, size) || mapLength < kMapHeaderBytes + 2) {
    error = "the resource map (" + std::to_string(mapLength) + " bytes at byte " +
            std::to_string(mapAt) + ") lies outside the fork of " + std::to_string(size) +
            " bytes";
    return false;
  }
  if (dataAt < mapAt + mapLength && mapAt < dataAt + dataLength) {
    error = "the resource fork's data area and its map overlap";
    return false;
  }
  const Bytes map = fork.subspan(std::size_t(mapAt), std::size_t(mapLength));
  const Bytes data = fork.subspan(std::size_t(dataAt), std::size_t(dataLength));
  const std::uint64_t typeListAt = be16(map, 24);
  const std::uint64_t nameListAt = be16(map, 26);
  if (!within(typeListAt, 2, map.size())) {
    error = "the resource map's type list (at byte " + std::to_string(typeListAt) +
            " of the map) lies outside the map of " + std::to_string(map.size()) + " bytes";
    return false;
  }
  // The count is stored less one; an empty map stores 0xFFFF.
  const std::uint32_t storedTypes = be16(map, std::size_t(typeListAt));
  const std::uint64_t types = storedTypes == 0xFFFF ? 0 : storedTypes + 1;
  if (!within(typeListAt + 2, types * kTypeEntryBytes, map.size())) {
    error = "the resource map's type list of " + std::to_string(types) +
            " types runs past the map's end";
    return false;
  }
  std::vector<Span> lists{{typeListAt, typeListAt + 2 + types * kTypeEntryBytes, "the type list"}};
  struct PictList {
    std::uint64_t at;
    std::uint64_t count;
  };
  std::vector<PictList> pictLists;
  for (std::uint64_t t = 0; t < types; ++t) {
    const std::size_t entry = std::size_t(typeListAt + 2 + t * kTypeEntryBytes);
    const std::uint32_t code = be32(map, entry);
    const std::uint64_t count = std::uint64_t(be16(map, entry + 4)) + 1;
    const std::uint64_t listAt = typeListAt + be16(map, entry + 6);
    const std::string name = "the reference list of " + fourCharCodeText(code);
    if (!within(listAt, count * kReferenceBytes, map.size())) {
      error = name + " (" + std::to_string(count) + " resources) runs past the map's end";
      return false;
    }
    lists.push_back(Span{listAt, listAt + count * kReferenceBytes, name});
    if (code == kPict) {
      pictLists.push_back(PictList{listAt, count});
    }
  }
  // A list laid over another would be read twice over, or turn the map's
  // own bytes into references: such a map was not written by a Mac.
  if (const auto shared = overlapping(lists)) {
    error = "the resource map is damaged: " + shared->first + " and " + shared->second +
            " overlap";
    return false;
  }
  for (const PictList &list : pictLists) {
    for (std::uint64_t r = 0; r < list.count; ++r) {
      const std::size_t ref = std::size_t(list.at + r * kReferenceBytes);
      PictResource res;
      res.id = std::int16_t(be16(map, ref));
      const std::uint32_t nameAt = be16(map, ref + 2);
      const std::uint64_t at = be24(map, ref + 5);
      res.compressed = (map[ref + 4] & 0x01) != 0;
      if (nameAt != 0xFFFF) {
        const std::uint64_t nameByte = nameListAt + nameAt;
        if (!within(nameByte, 1, map.size()) ||
            !within(nameByte + 1, map[std::size_t(nameByte)], map.size())) {
          error = resourceLabel(res) + "'s name lies outside the resource map";
          picts.clear();
          return false;
        }
        res.named = true;
        const auto first = map.begin() + std::ptrdiff_t(nameByte + 1);
        res.name.assign(first, first + map[std::size_t(nameByte)]);
      }
      const std::string label = resourceLabel(res);
      if (!within(at, 4, data.size())) {
        error = label + "'s data (at byte " + std::to_string(at) +
                " of the data area) lies outside the data area of " +
                std::to_string(data.size()) + " bytes";
        picts.clear();
        return false;
      }
      const std::uint64_t length = be32(data, std::size_t(at));
      if (!within(at + 4, length, data.size())) {
        error = label + "'s " + std::to_string(length) + " bytes run past the data area's end";
        picts.clear();
        return false;
      }
      res.offset = std::uint32_t(dataAt + at + 4);
      res.length = std::uint32_t(length);
      picts.push_back(std::move(res));
    }
  }
  std::vector<Span> pictures;
  for (std::size_t i = 0; i < picts.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (picts[j].id == picts[i].id) {
        error = "the resource map is damaged: two PICT resources have ID " +
                std::to_string(picts[i].id);
        picts.clear();
        return false;
      }
    }
    pictures.push_back(Span{picts[i].offset - 4, std::uint64_t(picts[i].offset) + picts[i].length,
                            resourceLabel(picts[i])});
  }
  if (const auto shared = overlapping(pictures)) {
    error = "the resource fork is damaged: " + shared->first + " and " + shared->second +
            " share bytes";
    picts.clear();
    return false;
  }
  return true;
}

bool readContainer(ContainerKind kind, std::span<const std::uint8_t> file, MacFile &out,
                   std::string &error) {
  out = MacFile{};
  out.kind = kind;
  if (file.size() > kMaxContainerBytes) {
    error = std::string(containerName(kind)) + " larger than pictconv reads (" +
            std::to_string(kMaxContainerBytes >> 20) + " MiB)";
    return false;
  }
  bool read = false;
  switch (kind) {
  case ContainerKind::resourceFork:
    out.resourceFork.assign(file.begin(), file.end());
    read = true;
    break;
  case ContainerKind::appleSingle:
  case ContainerKind::appleDouble:
    read = readAppleFile(file, kind == ContainerKind::appleSingle, out, error);
    break;
  case ContainerKind::macBinary:
    read = readMacBinary(file, out, error);
    break;
  case ContainerKind::binHex:
    read = readBinHex(file, out, error);
    break;
  }
  if (!read) {
    return false;
  }
  // No resource fork at all is no damage: the file may still hold a picture
  // in its data fork.
  if (out.resourceFork.empty()) {
    return true;
  }
  return readResourceFork(out.resourceFork, out.picts, error);
}

std::string safeResourceName(const std::string &macName) {
  std::string safe;
  bool gap = false;
  for (const char c : macName) {
    if (safe.size() >= 48) {
      break;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      if (gap && !safe.empty()) {
        safe += '-';
      }
      gap = false;
      safe += c;
    } else if (c == '.') {
      // One dot at a time, and only after a character kept: no name of
      // "..", none hidden; a dot beside a gap goes with it.
      if (!safe.empty() && safe.back() != '.' && !gap) {
        safe += c;
      }
    } else {
      gap = true;
    }
  }
  // No name ends in a dot: Windows drops it.
  while (!safe.empty() && safe.back() == '.') {
    safe.pop_back();
  }
  return safe;
}

std::string resourceSuffix(const PictResource &resource) {
  std::string suffix = ".PICT-" + std::to_string(resource.id);
  const std::string name = safeResourceName(resource.name);
  if (!name.empty()) {
    suffix += "-" + name;
  }
  return suffix;
}

std::string resourceLabel(const PictResource &resource) {
  std::string label = "PICT " + std::to_string(resource.id);
  if (resource.named) {
    std::string shown;
    for (const char c : resource.name) {
      shown += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    }
    label += " \"" + shown + "\"";
  }
  return label;
}

std::string fourCharCodeText(std::uint32_t code) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = char((code >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) {
      char number[12];
      std::snprintf(number, sizeof number, "0x%08X", unsigned(code));
      return number;
    }
    text += c;
  }
  return text + "'";
}

} // namespace pictconv
