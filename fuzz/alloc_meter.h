// Counts the global memory the plug-in allocates, by standing in front of
// our Windows layer's GlobalAlloc, GlobalReAlloc and GlobalFree: a program
// that links this file and the plug-in's objects binds those calls here, and
// each is passed on to the layer. While metering, the bytes held and their
// peak are kept, so that a test can bound what a header makes the plug-in
// ask for, whatever sizes it claims.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlor::meter {

// Starts counting from now: the peak becomes 0 and blocks allocated before
// this call are not counted, when they grow or when they are freed.
void start();
// Pauses counting: blocks allocated meanwhile are not counted, blocks counted
// before are still forgotten when they are freed. resume() goes on counting.
void stop();
void resume();
// The most bytes held at once in blocks allocated while metering.
std::size_t peakBytes();
// Bytes held now in blocks allocated while metering.
std::size_t heldBytes();

// A bound on what reading a picture may hold at once: the plug-in lends the
// codec a work buffer of at least 262144 bytes, a line buffer of as many rows
// as fit in 262144 bytes (one row when rows are longer), a state area (one
// row more for direct colour) and a palette area, holds a run of at most
// 262144 bytes of bitmap rows (or one) for a file target, and builds a GDI
// palette in a temporary block. Four times a row and 262144 each, and 16 KiB
// for the small blocks, leaves room for any sound layout and none for sizes
// taken from a header's width times height.
constexpr std::size_t readBound(std::uint32_t rowBytes) {
  return 4 * (std::size_t{262144} + rowBytes + (rowBytes + 126) / 127 + 2) + 16384;
}

// The same for a QuickTime JPEG picture of the given size: the plug-in's
// buffers for rows of three bytes a pixel, libjpeg's tables and pools
// (1 MiB), its row buffers (up to four components, each as wide as the
// picture padded to its largest MCU, in sixteen rows of 8-bit samples for
// the context of the upsampling, twice over), and, for a progressive or
// multi-scan JPEG, its coefficient buffers (two bytes for each of the 64
// coefficients of every block of up to four components, padded to MCUs),
// which libjpeg is never allowed beyond its cap.
constexpr std::size_t jpegReadBound(std::uint32_t width, std::uint32_t height, std::size_t cap) {
  const std::size_t rows = 2 * 4 * (std::size_t{width} + 64) * 16 * 4;
  const std::size_t blocks = 4 * (std::size_t{width} / 8 + 8) * (std::size_t{height} / 8 + 8);
  const std::size_t coefficients = 128 * blocks < cap ? 128 * blocks : cap;
  return readBound(3 * width) + (std::size_t{1} << 20) + rows + coefficients;
}

// The same for a picture composed on a canvas of the frame's size, from a
// file of fileBytes: the plug-in's buffers for rows of three bytes a pixel;
// the canvas (three bytes a pixel, and rows and regions beside it); a
// QuickTime record's raster, which holds only what the frame shows of it;
// what the file's records are copied into and the scratch of its regions
// and polygons, a few times the file; 32 MiB for the text engine and the
// rest. Only where the file may hold a JPEG, PNG or TIFF record (`library`)
// comes libjpeg's state for the widest strip a description can give, its
// coefficients never beyond their cap, which also covers libpng's and
// libtiff's: those are the only parts whose memory a description sizes
// beyond the frame.
constexpr std::size_t composedReadBound(std::uint32_t width, std::uint32_t height, std::size_t fileBytes,
                                        bool library, std::size_t jpegCap) {
  // The canvas never passes 256 MiB: the scan refuses a picture that would.
  const std::size_t frame = 3 * std::size_t{width} * height;
  const std::size_t wanted = frame + (std::size_t{512} << 10);
  const std::size_t canvas = wanted < (std::size_t{256} << 20) ? wanted : std::size_t{256} << 20;
  const std::size_t raster = frame < (std::size_t{256} << 20) ? frame : std::size_t{256} << 20;
  const std::size_t jpeg =
      library ? (std::size_t{1} << 20) + 2 * 4 * (std::size_t{0x7FFF} + 64) * 16 * 4 + jpegCap : 0;
  return readBound(3 * width) + canvas + raster + 8 * fileBytes + (std::size_t{32} << 20) + jpeg;
}

} // namespace vexlor::meter
