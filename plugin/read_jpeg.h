// Reading QuickTime JPEG pictures: the header reader reports a picture whose
// pixels are a JPEG stream (kind pictKindQuickTimeJpeg, the stream starting
// skipBytes into the file, compressedBytes long); these calls decode it with
// the JPEG boundary (jpeg/), through the same read callback and buffers as
// every other picture, and stand in for the codec's start and band calls.
#pragma once

#include "codec/codec.h"

// After the decoder open found a QuickTime JPEG: reads the JPEG's header and
// turns the block into the picture the JPEG holds (direct colour, or indexed
// with a grey ramp for greyscale; rowBytes, lineBytes and, for greyscale, the
// palette area as triplets). False when the JPEG cannot be read or its size
// is not the picture's. Holds nothing afterwards, but marks the run as a
// JPEG run for the image call. The file is left anywhere.
bool fioJpegHeader(PictDecodeBlock& b);

// Whether the open read run is a JPEG run.
bool fioJpegRun();

// The image call's start and band: open the JPEG again from the file's
// current position (the picture's first byte) and deliver bands of rows into
// the line buffer, as many as it holds, blue first when flags ask for it.
PictStatus fioJpegStart(PictDecodeBlock& b);
PictStatus fioJpegBand(PictDecodeBlock& b);

// Frees everything the JPEG decoder holds and ends the JPEG run; part of the
// release of the buffers.
void fioJpegRelease();
