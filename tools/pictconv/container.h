// Macintosh files as other systems keep them, and the PICT pictures in them.
//
// A Mac file has two forks: the data fork (what other systems call the
// file) and the resource fork, a small database of typed, numbered
// resources, where most surviving Mac pictures are kept as 'PICT'
// resources. Off the Mac the forks travel in one of these wrappers, all
// big-endian:
//
//   resource fork   the fork alone (a .rsrc file, or one copied off an HFS
//                   disk). 16-byte header: data offset, map offset, data
//                   length, map length. Each resource in the data area is a
//                   4-byte length and its bytes. The map: 16 bytes (a copy
//                   of the header), 4 + 2 + 2 reserved, then the offsets of
//                   the type list and of the name list from the map's start
//                   (2 bytes each). Type list: count - 1 (2 bytes), then per
//                   type its code (4), count - 1 (2) and its reference
//                   list's offset from the type list's start (2). Reference:
//                   ID (2, signed), name offset from the name list's start
//                   (2; 0xFFFF: no name), attributes (1), data offset from
//                   the data area's start (3), a reserved handle (4). Name:
//                   a length byte and Mac Roman characters.
//   AppleSingle     magic 0x00051600, version (0x00010000 or 0x00020000),
//   AppleDouble     16 bytes filler, an entry count (2), entries of ID (4),
//                   offset (4) and length (4): ID 1 the data fork, 2 the
//                   resource fork. AppleDouble (magic 0x00051607) holds no
//                   data fork: that is the file of the same name without
//                   "._" in front (macOS, and the __MACOSX folder of a zip).
//   MacBinary       a 128-byte header (byte 0 zero, the name's length 1-63
//                   at 1, the name, type and creator at 65, zero at 74 and
//                   82, fork lengths at 83 and 87), then the data fork and
//                   the resource fork, each padded to 128 bytes. MacBinary II
//                   adds a secondary header's length at 120, its version
//                   (129) at 122 and a CRC of bytes 0-123 at 124; MacBinary
//                   III signs the header with "mBIN" at 102 (version 130).
//   BinHex 4.0      text: "(This file must be converted with BinHex 4.0)",
//                   then, from a colon to a colon, 6-bit characters of a
//                   table of 64 with line ends ignored. The bytes they give
//                   are run-length coded (0x90 n: the previous byte n times
//                   in all; 0x90 0: a 0x90) and hold a header (name length,
//                   name, version, type, creator, flags, data and resource
//                   lengths, CRC), the data fork and its CRC, the resource
//                   fork and its CRC.
//
// The CRCs of MacBinary II and BinHex are CRC-16/XMODEM (polynomial 0x1021,
// no reflection, starting at 0).
//
// Nothing here trusts a length or an offset: every one is checked against
// the bytes it points into, and work is bounded by the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pictconv {

enum class ContainerKind { resourceFork, appleSingle, appleDouble, macBinary, binHex };

// "a resource fork", "an AppleSingle file", ..., for messages.
const char *containerName(ContainerKind kind);

// The largest container read: a fork's resources lie within 16 MiB (their
// offsets have 24 bits), and this leaves room for a data fork beside it.
inline constexpr std::uint64_t kMaxContainerBytes = std::uint64_t{256} << 20;

// How sure a guess from the first bytes is. A strong one has a signature
// (AppleSingle/AppleDouble magic, BinHex's line, MacBinary's "mBIN" or a
// header CRC that holds); a weak one (a raw fork's header, MacBinary I's
// zeros) only lengths that fit the file, and gives way to a PICT that fails
// to read as a container.
struct ContainerGuess {
  ContainerKind kind;
  bool strong;
};

// What the first bytes of a file of size bytes are, if a container.
std::optional<ContainerGuess> sniffContainer(std::span<const std::uint8_t> head,
                                             std::uint64_t size);

struct PictResource {
  std::int16_t id = 0;
  bool named = false;
  std::string name;          // Mac Roman, as stored
  std::uint32_t offset = 0;  // of its bytes within the resource fork
  std::uint32_t length = 0;
  // The Resource Manager's compressed resources (attribute bit 0), which
  // only the decompressor named in them unpacks.
  bool compressed = false;
};

// The PICT resources of a resource fork, in the map's order; false with
// error in words when the fork is damaged.
bool readResourceFork(std::span<const std::uint8_t> fork, std::vector<PictResource> &picts,
                      std::string &error);

struct MacFile {
  ContainerKind kind = ContainerKind::resourceFork;
  int macBinaryVersion = 0; // 1, 2 or 3 for MacBinary
  std::vector<std::uint8_t> dataFork;
  std::vector<std::uint8_t> resourceFork;
  std::vector<PictResource> picts;
};

// Unpacks a container of the kind given; false with error in words (which
// CRC fails, where the text ends early, what points outside the file).
bool readContainer(ContainerKind kind, std::span<const std::uint8_t> file, MacFile &out,
                   std::string &error);

// CRC-16/XMODEM of bytes.
std::uint16_t crc16Xmodem(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

// A resource name as a piece of a file name: letters, digits, '-', '_' and
// single dots kept, every other run of characters one '-', no dot in front
// or at the end, at most 48 characters. Empty when nothing is left.
std::string safeResourceName(const std::string &macName);

// The part of an output's name that follows the container's stem:
// ".PICT-128", ".PICT-1000-Splash".
std::string resourceSuffix(const PictResource &resource);

// How messages and info name a resource: PICT 128 "Splash".
std::string resourceLabel(const PictResource &resource);

// A four-character code (a resource type, a QuickTime cType) for messages:
// 'PICT' in quotes, or its number when a character is not printable.
std::string fourCharCodeText(std::uint32_t code);

} // namespace pictconv
