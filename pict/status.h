// Status codes of the codec and the PICT stream routines (here, beside the
// stream routines, so that pict/ needs nothing from the codec above it).
//
// Every codec operation and stream routine returns one of these 16-bit codes,
// 0 for success. The 0x4000 header codes come only from the header reader; the
// decoder open reports every header rejection as pictErrStream. None of them
// is ever passed to the host: the exported functions answer 1 or 0.
#pragma once

#include <cstdint>

using PictStatus = std::uint16_t;

enum : PictStatus {
  pictOk = 0,
  pictErrSmallBuffer = 3,     // header writer given fewer than 4096 bytes
  pictErrParam = 4,           // missing block, state, callback or buffer; a zero size
  pictErrStream = 5,          // the stream failed, or its content cannot be used
  pictErrNoBuffer = 0x1004,   // a buffer the operation needs is missing
  pictErrNoWidth = 0x1005,    // width is 0
  pictErrWorkSize = 0x1006,   // work buffer below what the operation needs
  pictErrPalette = 0x1007,    // palette area missing or under 768 bytes
  pictErrKind = 0x3004,       // kind is not 1, 2 or 3
  pictErrHdrVersion = 0x4001, // the word after VersionOp 0x0011 is not 0x02FF
  pictErrHdrFormat = 0x4002,  // not a version 1 or 2 picture, or no HeaderOp
  pictErrCmpSize = 0x4003,    // a PixMap component size other than 8
  pictErrPixelOp = 0x4004,    // no BitsRect, PackBitsRect or DirectBitsRect where one must be
  // Our own: the header is cut short by the end of the bytes available, or
  // describes a geometry that later steps cannot hold (a zero or negative row
  // length, width or height, a colour table of more than 256 entries, direct
  // colour rows shorter than three planes of the width).
  pictErrHdrDamaged = 0x4005,
  // Our own: a QuickTime record holds the picture in a form this system does
  // not decode: an UncompressedQuickTime record (0x8201), or (the next code)
  // a CompressedQuickTime record (0x8200) of a codec other than JPEG. Any
  // raster record after it is a writer's placeholder, not the picture.
  pictErrQuickTime = 0x4008,
  // Our own: a pixel record in a form this reader does not decode: a pixel
  // size or packType no rule gives a meaning to (16-bit pixels packed by
  // component, 32-bit by word, direct pixels of 8 or 24 bits, indexed ones of
  // 16), or a form other than the writer's three stored in several bands.
  pictErrPixelForm = 0x4009,
  // Our own: see pictErrQuickTime.
  pictErrQuickTimeCodec = 0x400A,
  // Our own: a picture that must be composed on a canvas would take more
  // than 256 MiB for it.
  pictErrCanvasSize = 0x400B,
  // Our own: a progressive JPEG whose coefficient buffers pass 16 MiB and a
  // thousand bytes for each byte of its stream: no stream that short fills
  // them, and they would be taken before its first scan.
  pictErrJpegMemory = 0x400C,
  // Our own: text is drawn in the picture (LongText, DHText, DVText,
  // DHDVText) and the caller lent the codec no fonts to draw it with.
  pictErrText = 0x400D,
  // Our own: a picture whose drawing would cost more than its frame and its
  // stream justify (at most about two seconds' drawing): what a hostile
  // file asks for to hold a read. 0x4006, 0x4007 and 0x400E, which once
  // refused drawings this reader did not draw, are no longer given.
  pictErrDrawingWork = 0x400F,
};
