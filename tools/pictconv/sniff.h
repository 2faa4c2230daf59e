// What an input pictconv does not read is, told by its first bytes, so that
// a JPEG handed over as a picture to convert is refused as a JPEG rather
// than as a damaged PICT.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pictconv {

// The formats pictconv reads, for messages: "PICT, BMP, PNG, PBM, PGM and
// PPM, and the PICTs of Mac files (...)".
std::string formatsRead();

// What the bytes at the start of a file are, for a file that is none of the
// formats pictconv reads: "a JPEG file", "a TIFF file", "a GIF file", ...;
// "a text file, not a picture"; "an empty file"; or "not a picture of any
// format pictconv knows".
std::string describeUnread(std::span<const std::uint8_t> head);

// The whole message for such an input: what it is, and what pictconv reads.
std::string unreadInputText(std::span<const std::uint8_t> head);

} // namespace pictconv
