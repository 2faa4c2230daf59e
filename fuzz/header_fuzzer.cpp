// The header reader on any bytes: it must read nothing at or past the count
// it is given (the input is copied to a block of exactly that size), and what
// it accepts must describe a geometry the decoder can hold.
#include "fuzz/fuzz_support.h"
#include "pict/header_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexlor::fuzz::Block;
  Block bytes(size);
  if (size != 0) {
    std::memcpy(bytes.data(), data, size);
  }
  Block palette(kPictPaletteBytes);
  PictImageInfo info{};
  info.redPlane = palette.data();
  info.greenPlane = palette.data() + 256;
  info.bluePlane = palette.data() + 512;
  std::uint32_t headerBytes = 0;
  const PictStatus status =
      pictParseHeader(bytes.data(), static_cast<std::uint32_t>(size), &info, &headerBytes);
  if (status != pictOk) {
    FUZZ_CHECK(status == pictErrHdrVersion || status == pictErrHdrFormat ||
               status == pictErrCmpSize || status == pictErrPixelOp || status == pictErrHdrDamaged ||
               status == pictErrQuickTime ||
               status == pictErrPixelForm);
    return 0;
  }
  // An accepted header lies within the bytes given and describes rows that
  // the rest of the run can hold.
  FUZZ_CHECK(headerBytes > pict::kVersionOffset);
  if (info.kind == pictKindQuickTimeJpeg) {
    // The JPEG stream may lie beyond the bytes given, but it is a picture
    // of a size the frame and the description agree on.
    FUZZ_CHECK(info.compressedBytes > 0 && info.width > 0 && info.height > 0);
    return 0;
  }
  FUZZ_CHECK(headerBytes <= size);
  if (info.walk != 0 && info.kind == 0) {
    // Composed: only the frame is known, and it is a picture's.
    FUZZ_CHECK(info.width > 0 && info.height > 0);
    return 0;
  }
  FUZZ_CHECK(info.kind >= pictKindBilevel && info.kind <= pictKindDirect);
  FUZZ_CHECK(info.rowBytes > 0 && info.width > 0 && info.height > 0);
  FUZZ_CHECK(info.bandRowsDone == 0);
  FUZZ_CHECK(std::uint64_t{info.imageBytes} == std::uint64_t{info.rowBytes} * std::uint32_t(info.height));
  // Direct-colour rows hold three planes of the width: the row conversions
  // write that much into every row.
  if (info.kind == pictKindDirect) {
    FUZZ_CHECK(info.rowBytes >= 3u * std::uint32_t(info.width));
  }
  return 0;
}
