// The decoders of codecs/, looked up by cType in the registry.
#include "codecs/registry.h"

#include <algorithm>
#include <cstring>

#include "codecs/png_decoder.h"

namespace {

// Runs inside the C decoder's row loop, with the QtRowSink that qtDecodePng passes as context. The
// sink's false becomes 0, which fails the decode.
int pngRows(void* context, const std::uint8_t* rgb, std::uint32_t top, std::uint32_t count) {
  const QtRowSink& sink = *static_cast<const QtRowSink*>(context);
  return sink.rows(sink.context, rgb, static_cast<std::int32_t>(top), static_cast<std::int32_t>(count)) ? 1 : 0;
}

// Rows of the whole width into the raster, what falls in its window.
bool intoRaster(void* context, const std::uint8_t* rgb, std::int32_t top, std::int32_t count) {
  const QtRaster& raster = *static_cast<QtRaster*>(context);
  // Subtracting from the height, rather than adding top and count, cannot overflow, and once this
  // passes the sum below cannot either.
  if (top < 0 || count < 0 || top > raster.height || count > raster.height - top) {
    return false;
  }
  const std::size_t row = std::size_t{3} * static_cast<std::size_t>(raster.width);
  const auto kept = static_cast<std::size_t>(raster.right - raster.left) * 3;
  // With a window of rows 10 to 20, a band of 4 rows from 8 gives its rows 10 and 11, written as
  // the raster's rows 0 and 1.
  for (std::int32_t y = std::max(top, raster.top); y < std::min(top + count, raster.bottom); ++y) {
    std::memcpy(raster.rgb + kept * static_cast<std::size_t>(y - raster.top),
                rgb + row * static_cast<std::size_t>(y - top) + 3 * static_cast<std::size_t>(raster.left), kept);
  }
  // True also for a band wholly outside the window, so the decoder reads on and damage further
  // down still fails the decode.
  return true;
}

} // namespace

bool qtDecodePng(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator) {
  const VexlorPngAllocator memory{allocator.alloc, allocator.release, allocator.context};
  // A copy, because the callback's context is a pointer to non-const and the sink is const.
  QtRowSink forwarded = sink;
  return vexlorPngDecode(&memory, source.data, source.bytes, static_cast<std::uint32_t>(source.width),
                         static_cast<std::uint32_t>(source.height), pngRows, &forwarded) != 0;
}

bool qtDecodesRows(std::uint32_t codec) {
  const QtCodec* c = qtCodecOf(codec);
  return c != nullptr && c->decoding == QtDecoding::rows;
}

bool qtDecodeRows(std::uint32_t codec, const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator) {
  // Checked before qtDecodePng casts the sizes to unsigned, where -1 would become 4294967295.
  if (source.width <= 0 || source.height <= 0) {
    return false;
  }
  const QtCodec* c = qtCodecOf(codec);
  // The way of decoding is tested first because the other codecs' rows pointer is null.
  return c != nullptr && c->decoding == QtDecoding::rows && c->rows(source, sink, allocator);
}

bool qtDecode(std::uint32_t codec, const QtSource& source, QtRaster& raster, const QtAllocator& allocator) {
  // intoRaster steps through a band by the raster's width, while the decoder makes rows of the
  // source's width, so the two must agree.
  if (source.width != raster.width || source.height != raster.height || !qtWindowValid(raster)) {
    return false;
  }
  const QtCodec* c = qtCodecOf(codec);
  if (c == nullptr) {
    return false;
  }
  switch (c->decoding) {
  case QtDecoding::raster: return c->raster(source, raster);
  case QtDecoding::rows: return qtDecodeRows(codec, source, {intoRaster, &raster}, allocator);
  case QtDecoding::jpeg: return false; // the caller's, through jpeg/
  }
  return false;
}
