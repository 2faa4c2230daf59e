// The picture header reader and the big-endian access routines.
#pragma once

#include <cstdint>

#include "codec/status.h"
#include "pict/layout.h"

std::uint16_t pictReadBE16(const std::uint8_t* p);
std::uint32_t pictReadBE32(const std::uint8_t* p);
// The value comes first, the destination second.
void pictWriteBE16(std::uint32_t value, std::uint8_t* dst);
void pictWriteBE32(std::uint32_t value, std::uint8_t* dst);

// Parses the header of the picture whose stream starts (preamble included) at
// `data`, of which `dataBytes` bytes are valid; no byte at or past that count
// is read. info's three plane pointers must already point at 256-byte planes.
// On success fills info and sets *headerBytes to the stream offset of the
// first pixel row. In a version 2 picture the state and annotation opcodes
// ahead of the pixel record are stepped over by their lengths (opcodes.h).
// A picture held in a CompressedQuickTime record of codec 'jpeg' (quicktime.h)
// is accepted as kind pictKindQuickTimeJpeg: width and height from the frame
// (the description must agree), rowBytes 0, *headerBytes the stream offset
// of the JPEG stream and compressedBytes its length.
// Rejections: pictErrHdrVersion, pictErrHdrFormat, pictErrCmpSize,
// pictErrPixelOp as the format gives them; pictErrDrawing, pictErrOpLength
// for what stands ahead of the pixels, pictErrQuickTime for an
// UncompressedQuickTime record and pictErrQuickTimeCodec for a codec other
// than JPEG; and
// pictErrHdrDamaged for a header cut short by dataBytes or a geometry that
// cannot be decoded safely.
PictStatus pictParseHeader(const std::uint8_t* data, std::uint32_t dataBytes, PictImageInfo* info,
                           std::uint32_t* headerBytes);
