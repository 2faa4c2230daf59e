// The decoder's runs beside the streamed rows, inside the codec: a JPEG
// stream over the whole frame (embedded.cpp), and pictures composed on a
// canvas (compose.cpp). Their memory is the run's own: the block's buffers,
// its canvas, and for libjpeg the caller's memAlloc and memFree.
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

// Walks the whole stream from the picture's first byte, settling whether
// the header reader's bands stream as they are (run rows) or the picture is
// composed (run canvas: kind, width, height, rowBytes, lineBytes, palette
// and canvasBytes). The walker's refusals come back as they are.
PictStatus composeScan(PictDecodeBlock* b);
// Draws the whole picture on the canvas, from the stream at the picture's
// first byte.
PictStatus composeDraw(PictDecodeBlock* b);
// The next band of canvas rows into the line buffer.
PictStatus composeBand(PictDecodeBlock* b);

} // namespace codec
