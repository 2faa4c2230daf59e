// Mac containers made for tests, from the resources and forks given: a
// resource fork, AppleSingle and AppleDouble files, MacBinary I, II and III,
// and BinHex 4.0 text (run-length coded wherever a run is long enough).
// Header-only, for the Linux and Windows suites, the hostile table and the
// fuzz corpus alike; each builder writes the format as a Mac tool would, and
// the tests damage what it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor_test::mac {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes &b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}
inline void put32(Bytes &b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
inline void set16(Bytes &b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v >> 8);
  b[at + 1] = std::uint8_t(v);
}
inline void set32(Bytes &b, std::size_t at, std::uint32_t v) {
  set16(b, at, v >> 16);
  set16(b, at + 2, v & 0xFFFF);
}
inline void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void padTo(Bytes &b, std::size_t multiple) {
  b.resize((b.size() + multiple - 1) / multiple * multiple, 0);
}

inline std::uint16_t crc16(const Bytes &bytes, std::size_t from = 0, std::size_t to = ~std::size_t{0}) {
  std::uint16_t crc = 0;
  for (std::size_t i = from; i < bytes.size() && i < to; ++i) {
    crc = std::uint16_t(crc ^ (bytes[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = std::uint16_t((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

struct Resource {
  std::string type; // four characters
  std::int16_t id;
  std::string name; // empty: none
  Bytes data;
  std::uint8_t attributes = 0;
};

// Where the builder put a fork's parts, for tests that damage them.
struct ForkLayout {
  std::size_t mapAt = 0;
  std::size_t typeListAt = 0; // within the fork
  std::size_t firstReferenceAt = 0;
};

// A resource fork as the Resource Manager writes one: header, 240 bytes
// reserved, the data, then the map (header copy, type list, reference lists,
// names). Resources of one type are grouped in the order given.
inline Bytes resourceFork(const std::vector<Resource> &resources, ForkLayout *layout = nullptr) {
  Bytes fork(256, 0);
  Bytes data;
  std::vector<std::uint32_t> dataAt;
  for (const Resource &r : resources) {
    dataAt.push_back(std::uint32_t(data.size()));
    put32(data, std::uint32_t(r.data.size()));
    append(data, r.data);
  }
  std::vector<std::string> types;
  for (const Resource &r : resources) {
    bool seen = false;
    for (const std::string &t : types) {
      seen = seen || t == r.type;
    }
    if (!seen) {
      types.push_back(r.type);
    }
  }
  Bytes map(28, 0);
  set16(map, 24, 28);
  const std::size_t typeList = 28;
  put16(map, std::uint32_t(types.size() - 1));
  std::size_t references = 2 + 8 * types.size();
  std::vector<std::size_t> entryAt;
  for (const std::string &t : types) {
    entryAt.push_back(map.size());
    for (const char c : t) {
      map.push_back(std::uint8_t(c));
    }
    put16(map, 0);
    put16(map, 0);
  }
  Bytes names;
  std::size_t firstReference = 0;
  for (std::size_t t = 0; t < types.size(); ++t) {
    std::uint32_t count = 0;
    set16(map, entryAt[t] + 6, std::uint32_t(references));
    for (std::size_t i = 0; i < resources.size(); ++i) {
      if (resources[i].type != types[t]) {
        continue;
      }
      if (firstReference == 0) {
        firstReference = map.size();
      }
      put16(map, std::uint16_t(resources[i].id));
      if (resources[i].name.empty()) {
        put16(map, 0xFFFF);
      } else {
        put16(map, std::uint32_t(names.size()));
        names.push_back(std::uint8_t(resources[i].name.size()));
        names.insert(names.end(), resources[i].name.begin(), resources[i].name.end());
      }
      map.push_back(resources[i].attributes);
      map.push_back(std::uint8_t(dataAt[i] >> 16));
      put16(map, dataAt[i] & 0xFFFF);
      put32(map, 0);
      references += 12;
      ++count;
    }
    set16(map, entryAt[t] + 4, count - 1);
  }
  set16(map, 26, std::uint32_t(map.size()));
  append(map, names);
  const std::uint32_t mapAt = std::uint32_t(256 + data.size());
  set32(fork, 0, 256);
  set32(fork, 4, mapAt);
  set32(fork, 8, std::uint32_t(data.size()));
  set32(fork, 12, std::uint32_t(map.size()));
  for (std::size_t i = 0; i < 16; ++i) {
    map[i] = fork[i];
  }
  append(fork, data);
  append(fork, map);
  if (layout != nullptr) {
    *layout = ForkLayout{mapAt, mapAt + typeList, mapAt + firstReference};
  }
  return fork;
}

// AppleSingle (a data fork and a resource fork) or AppleDouble (the
// resource fork and Finder info, as macOS writes a "._" file), version 2.
inline Bytes appleFile(bool single, const Bytes &dataFork, const Bytes &resourceFork) {
  Bytes file;
  put32(file, single ? 0x00051600 : 0x00051607);
  put32(file, 0x00020000);
  file.resize(24, 0);
  const std::uint32_t entries = single ? 3 : 2;
  put16(file, entries);
  std::uint32_t at = 26 + 12 * entries;
  put32(file, 9); // Finder info
  put32(file, at);
  put32(file, 32);
  at += 32;
  if (single) {
    put32(file, 1);
    put32(file, at);
    put32(file, std::uint32_t(dataFork.size()));
    at += std::uint32_t(dataFork.size());
  }
  put32(file, 2);
  put32(file, at);
  put32(file, std::uint32_t(resourceFork.size()));
  Bytes finder(32, 0);
  const char typeCreator[] = "PICTttxt";
  for (std::size_t i = 0; i < 8; ++i) {
    finder[i] = std::uint8_t(typeCreator[i]);
  }
  append(file, finder);
  if (single) {
    append(file, dataFork);
  }
  append(file, resourceFork);
  return file;
}

// MacBinary of version 1, 2 or 3: the header, the data fork and the
// resource fork, each padded to 128 bytes.
inline Bytes macBinary(int version, const std::string &name, const Bytes &dataFork,
                       const Bytes &resourceFork) {
  Bytes file(128, 0);
  file[1] = std::uint8_t(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    file[2 + i] = std::uint8_t(name[i]);
  }
  const char typeCreator[] = "PICTttxt";
  for (std::size_t i = 0; i < 8; ++i) {
    file[65 + i] = std::uint8_t(typeCreator[i]);
  }
  set32(file, 83, std::uint32_t(dataFork.size()));
  set32(file, 87, std::uint32_t(resourceFork.size()));
  set32(file, 91, 0xB0000000);
  set32(file, 95, 0xB0000000);
  if (version >= 2) {
    if (version == 3) {
      file[102] = 'm', file[103] = 'B', file[104] = 'I', file[105] = 'N';
    }
    file[122] = version == 3 ? 130 : 129;
    file[123] = 129;
    set16(file, 124, crc16(file, 0, 124));
  }
  append(file, dataFork);
  padTo(file, 128);
  append(file, resourceFork);
  padTo(file, 128);
  return file;
}

// Run-length codes bytes as BinHex does: a run of three or more as the byte,
// 0x90 and the count; 0x90 itself as 0x90 0.
inline Bytes binHexRuns(const Bytes &bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < 255) {
      ++run;
    }
    const std::uint8_t b = bytes[i];
    if (b == 0x90) {
      out.push_back(0x90);
      out.push_back(0x00);
    } else {
      out.push_back(b);
    }
    if (run >= 3) {
      out.push_back(0x90);
      out.push_back(std::uint8_t(run));
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

// Which CRC of a BinHex text a test spoils.
enum class SpoiltCrc { none, header, data, resource };

// The BinHex 4.0 text of a file: header, data fork, resource fork, each
// with its CRC, run-length coded, in 64-character lines between colons.
inline std::string binHex(const std::string &name, const Bytes &dataFork, const Bytes &resourceFork,
                          SpoiltCrc spoilt = SpoiltCrc::none) {
  auto crcOf = [&](const Bytes &bytes, SpoiltCrc which) {
    return std::uint16_t(crc16(bytes) ^ (spoilt == which ? 0x0100 : 0));
  };
  Bytes plain;
  plain.push_back(std::uint8_t(name.size()));
  plain.insert(plain.end(), name.begin(), name.end());
  plain.push_back(0);
  const std::string typeCreator = "PICTttxt";
  plain.insert(plain.end(), typeCreator.begin(), typeCreator.end());
  put16(plain, 0);
  put32(plain, std::uint32_t(dataFork.size()));
  put32(plain, std::uint32_t(resourceFork.size()));
  put16(plain, crcOf(plain, SpoiltCrc::header));
  append(plain, dataFork);
  put16(plain, crcOf(dataFork, SpoiltCrc::data));
  append(plain, resourceFork);
  put16(plain, crcOf(resourceFork, SpoiltCrc::resource));
  const Bytes coded = binHexRuns(plain);
  static const char kTable[] =
      "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = "(This file must be converted with BinHex 4.0)\r\n:";
  std::size_t column = 1;
  std::uint32_t bits = 0;
  int count = 0;
  auto emit = [&](std::uint32_t value) {
    text += kTable[value & 63];
    if (++column == 64) {
      text += "\r\n";
      column = 0;
    }
  };
  for (const std::uint8_t b : coded) {
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      emit(bits >> count);
    }
  }
  if (count > 0) {
    emit(bits << (6 - count));
  }
  return text + ":\r\n";
}

} // namespace vexlor_test::mac
