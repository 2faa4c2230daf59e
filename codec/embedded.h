// The decoder's run of a JPEG stream over the whole frame (embedded.cpp),
// beside the streamed rows, and the block's io, wait hook and memory as the
// JPEG boundary and the composition (codec/compose.h) use them. Its memory
// is the run's own: the block's buffers and the caller's memAlloc and
// memFree.
#pragma once

#include "codec/codec.h"
#include "jpeg/jpeg_decoder.h"

namespace codec {

// A stream's io through the block, as the JPEG boundary reads it: a
// callback result outside 0 to count ends the stream.
std::int32_t readBlock(PictDecodeBlock* b, std::uint8_t* buffer, std::uint32_t count);

// The block's wait hook: 1 (go on) without one.
std::int32_t waitBlock(PictDecodeBlock* b);

// libjpeg's memory through the block's memAlloc and memFree.
VexlorJpegAllocator jpegAllocator(PictDecodeBlock* b);

// The QuickTime JPEG picture's header, from the stream at the picture's
// first byte: kind (direct, or indexed with a grey ramp for greyscale),
// rowBytes and lineBytes. Holds nothing afterwards.
PictStatus jpegScan(PictDecodeBlock* b);
// Opens the JPEG again from the picture's first byte and starts it; the
// rows come as triplets, blue first when the flags ask for it.
PictStatus jpegStart(PictDecodeBlock* b);
PictStatus jpegBand(PictDecodeBlock* b);
// Frees what the JPEG decoder holds; nothing when none is open.
void jpegClose(PictDecodeBlock* b);

} // namespace codec
