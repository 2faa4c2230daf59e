// The picture header reader and the big-endian access routines.
#pragma once

#include <cstdint>

#include "pict/bytes.h"
#include "pict/status.h"
#include "pict/layout.h"

// The value comes first, the destination second.
void pictWriteBE16(std::uint32_t value, std::uint8_t* dst);
void pictWriteBE32(std::uint32_t value, std::uint8_t* dst);

// Parses the header of the picture whose stream starts (preamble included) at
// `data`, of which `dataBytes` bytes are valid; no byte at or past that count
// is read. info's three plane pointers must already point at 256-byte planes.
// Only the extended version 2 header gives resolution and frame; any other
// gives its picFrame at 72 dpi. The state and annotation opcodes ahead of
// the first record are stepped over by the walker (walker.h), as every pass
// over the picture steps over them.
//
// A first record that draws its rows as they stand over the whole frame
// (bounds, srcRect and dstRect one rectangle, srcCopy, nothing clipping,
// shifting or colouring it) is the picture: info describes it and
// *headerBytes is the stream offset of its first row. When it covers only
// the frame's top rows, info->walk is also set: whether its later bands
// continue it, only the whole stream tells. A QuickTime JPEG placed over the
// whole frame is accepted as kind pictKindQuickTimeJpeg: width and height
// from the frame, *headerBytes the stream offset of the JPEG stream and
// compressedBytes its length. Anything else (a record placed otherwise, a
// line or a shape first), a record of any other codec among them, sets
// info->walk with kind 0 and the frame's size: the picture is composed
// (codec/codec.h), and the walk that plans it refuses a codec the registry
// (codecs/registry.h) does not read.
// Rejections: pictErrHdrVersion, pictErrHdrFormat, pictErrCmpSize,
// pictErrPixelOp as the format gives them; pictErrQuickTime for an
// UncompressedQuickTime record; and pictErrHdrDamaged for a header cut short by dataBytes or a
// geometry that cannot be decoded safely.
PictStatus pictParseHeader(const std::uint8_t* data, std::uint32_t dataBytes, PictImageInfo* info,
                           std::uint32_t* headerBytes);
