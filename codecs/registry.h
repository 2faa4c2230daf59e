// The QuickTime codecs whose pictures are read: one row a codec, and the one
// list of them. A codec is added as a row here and its decoder's file;
// qtDecode, qtDecodeRows, qtDecodesRows and qtPaletteOf (qt_decode.h) look
// the cType up here, and so do the callers that ask whether a record's
// codec is read at all (qtCodecRead).
//
// The rows' order is fixed: JPEG first, then the others as they were added.
// The QuickTime fuzz harness picks a codec by its place after JPEG, so the
// checked-in seeds, written by fuzz/make_corpus.cpp from these places, name
// their codecs by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "codecs/qt_decode.h"
#include "codecs/tiff_decoder.h"
#include "pict/quicktime.h"

// How a codec's data becomes pixels.
enum class QtDecoding : std::uint8_t {
  // JPEG, decoded by the caller through jpeg/: its bands are pulled from
  // libjpeg as they are drawn, not decoded here.
  jpeg,
  raster, // a decoder of codecs/ into a whole raster, or its window
  rows,   // a library's decoder that hands rows on band by band (libpng, libtiff)
};

// The depths, as a set of bits (bit d for depth d; depths run to 40).
constexpr std::uint64_t qtDepths(std::initializer_list<std::uint16_t> depths) {
  std::uint64_t set = 0;
  for (const std::uint16_t d : depths) {
    set |= std::uint64_t{1} << d;
  }
  return set;
}

struct QtCodec {
  std::uint32_t cType;
  QtDecoding decoding;
  bool (*raster)(const QtSource& source, QtRaster& raster);                                   // raster
  bool (*rows)(const QtSource& source, const QtRowSink& sink, const QtAllocator& allocator); // rows
  // The palette, where the data says it before its pixels: read from the
  // data's own header (a PNG's, a TIFF's), or, at the depths of
  // `tableDepths`, the description's colour table or the standard Mac one,
  // whose indices the pixels are. Neither: no palette is known.
  bool (*headerPalette)(const QtSource& source, QtPalette* palette);
  std::uint64_t tableDepths;
};

inline constexpr std::uint64_t kQtIndexedDepths = qtDepths({1, 2, 4, 8, 33, 34, 36, 40});

inline constexpr QtCodec kQtCodecs[] = {
    {pict::kCodecJpeg, QtDecoding::jpeg, nullptr, nullptr, nullptr, 0},
    {pict::fourCc("png "), QtDecoding::rows, nullptr, qtDecodePng, qtPngPalette, 0},
    {pict::fourCc("tiff"), QtDecoding::rows, nullptr, qtDecodeTiff, qtTiffPalette, 0},
    {pict::fourCc("raw "), QtDecoding::raster, qtDecodeRaw, nullptr, nullptr, kQtIndexedDepths},
    {pict::fourCc("yuv2"), QtDecoding::raster, qtDecodeYuv2, nullptr, nullptr, 0},
    {pict::fourCc("8BPS"), QtDecoding::raster, qtDecodePlanar, nullptr, nullptr, qtDepths({8})},
    {pict::fourCc("WRLE"), QtDecoding::raster, qtDecodeDib, nullptr, nullptr, qtDepths({4, 8})},
    {pict::fourCc("rle "), QtDecoding::raster, qtDecodeAnimation, nullptr, nullptr, kQtIndexedDepths},
    {pict::fourCc("smc "), QtDecoding::raster, qtDecodeGraphics, nullptr, nullptr, qtDepths({8})},
    {pict::fourCc("rpza"), QtDecoding::raster, qtDecodeVideo, nullptr, nullptr, 0},
    {pict::fourCc("cvid"), QtDecoding::raster, qtDecodeCinepak, nullptr, nullptr, qtDepths({8})},
};

// The row of a cType, or null for a codec not read.
constexpr const QtCodec* qtCodecOf(std::uint32_t cType) {
  for (const QtCodec& c : kQtCodecs) {
    if (c.cType == cType) {
      return &c;
    }
  }
  return nullptr;
}

constexpr bool qtCodecRead(std::uint32_t cType) { return qtCodecOf(cType) != nullptr; }

// Each cType once, and a table's palette only at the depths of indices (a
// QtPalette holds 256 entries). That each row has the decoder its way of
// decoding calls is checked by tests/codecs/registry_test.cpp: GCC does not
// take a function's address compared with null as a constant under the
// sanitizers.
constexpr bool qtCodecsWellFormed() {
  for (std::size_t i = 0; i < std::size(kQtCodecs); ++i) {
    if ((kQtCodecs[i].tableDepths & ~kQtIndexedDepths) != 0) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (kQtCodecs[j].cType == kQtCodecs[i].cType) {
        return false;
      }
    }
  }
  return true;
}
static_assert(qtCodecsWellFormed(), "a codec named twice, or a table palette at a depth of direct colour");
