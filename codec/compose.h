// Composed pictures: the walker (pict/walker.h) plays the stream twice. The
// header call's scan measures it: whether its bands stream as they stand,
// else the kind to deliver and the canvas it needs. The first band call's
// draw puts every record on the canvas, and the bands are then cut from it.
// Their memory is the block's: its work buffer, its canvas, and for fonts
// and libjpeg the caller's memAlloc and memFree.
#pragma once

#include "codec/codec.h"

namespace codec {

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
