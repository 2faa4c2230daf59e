// The encoding run: init (sizes), open (picture description, palette), the
// band loop (header on the first call, then packed rows), end.
//
// Every byte goes out through `io` from the work buffer: the header, each
// packing step's rows, the end. Rows are converted in the line buffer itself
// into the form the picture stores, so the caller's rows are gone afterwards.
#include <algorithm>

#include "codec/codec.h"
#include "codec/preconditions.h"
#include "pict/framing.h"
#include "pict/header_writer.h"
#include "pixel/planes.h"

namespace {

constexpr std::uint32_t kStateFixedBytes = sizeof(PictPrivateState);
constexpr std::uint32_t kPlaneBytes = pict::kPlaneEntries;

bool validKind(std::uint16_t kind) { return kind >= pictKindBilevel && kind <= pictKindDirect; }

// The picture's own row length: 1, 8 or 24 bits per pixel, whole bytes.
std::uint32_t pictureRowBytes(std::uint16_t kind, std::uint32_t width) {
  switch (kind) {
  case pictKindBilevel:
    return (width + 7) / 8;
  case pictKindIndexed:
    return width;
  default:
    return 3 * width;
  }
}

// The writer stores width and height as signed words and a PixMap's row
// length in 15 bits; a picture beyond them would go out with cut fields.
bool representable(const PictEncodeBlock& b) {
  if (b.width > kPictMaxDimension || b.height > kPictMaxDimension) {
    return false;
  }
  // A direct-colour PixMap counts four bytes per pixel in its rowBytes field.
  const std::uint32_t fieldBytes = b.kind == pictKindDirect ? 4u * b.width : b.width;
  return b.kind == pictKindBilevel || fieldBytes <= kPictMaxPixMapRowBytes;
}

// Writes `count` bytes of the work buffer; anything but the whole count is a
// failed stream.
bool writeStream(PictEncodeBlock* b, std::uint32_t count) {
  const std::int32_t r = b->io(b->workBuf, count, b);
  return r >= 0 && static_cast<std::uint32_t>(r) == count;
}

// A word count of 0x8000 or more reads back as negative and no reader takes
// the row: incompressible rows above 32512 bytes pack that long. True when
// the `produced` bytes of packed rows at `out` hold such a count.
bool countTooLong(const PictImageInfo& info, const std::uint8_t* out, std::uint32_t produced) {
  if (info.packed == 0 || pictWorkMinimum(info.rowBytes) < 0x8000) {
    return false;
  }
  for (std::uint32_t at = 0; at + 2 <= produced;) {
    const std::uint32_t count = std::uint32_t{out[at]} << 8 | out[at + 1];
    if (count >= 0x8000) {
      return true;
    }
    at += 2 + count;
  }
  return false;
}

enum class RowConversion { none, split, swap };

// The darker palette entry is the set bit in the picture; brightness is the
// plain sum of the three components.
bool invertBilevel(const PictImageInfo& info) {
  const auto brightness = [&info](int i) {
    return info.redPlane[i] + info.greenPlane[i] + info.bluePlane[i];
  };
  return brightness(0) < brightness(1);
}

} // namespace

PictStatus pictEncInit(PictEncodeBlock* block) {
  if (block == nullptr || block->rowBytes == 0) {
    return pictErrParam;
  }
  if (!validKind(block->kind)) {
    return pictErrKind;
  }
  // Not just the work minimum: the packing wants room for a worst-case row
  // and its count, so that a work buffer of exactly this size packs any row.
  block->workBytes = std::max(pict::kHeaderReadBytes, pictPackedRowRoom(block->rowBytes));
  block->lineBytes = block->rowBytes;
  const std::uint32_t scratch = block->kind == pictKindDirect ? block->rowBytes : 0;
  block->stateBytes = pictSaturate32(std::uint64_t{kStateFixedBytes} + scratch);
  block->paletteBytes = kPictPaletteBytes;
  return pictOk;
}

PictStatus pictEncOpen(PictEncodeBlock* block) {
  if (const PictStatus status = codec::checkRunBlock(block); status != pictOk) {
    return status;
  }
  if (!representable(*block)) {
    return pictErrParam;
  }

  PictPrivateState& s = *block->state;
  s.pending = 1;
  PictImageInfo& info = s.info;
  // The state area is the caller's fresh memory: nothing of an earlier run
  // may decide the end's alignment.
  info.byteCount = 0;
  info.rowBytes = pictureRowBytes(block->kind, block->width);
  info.imageBytes = info.rowBytes * block->height;
  info.width = block->width;
  info.height = block->height;
  info.hRes = std::uint32_t{block->hRes} << 16;
  info.vRes = std::uint32_t{block->vRes} << 16;
  info.cmpSize = block->kind == pictKindBilevel ? 1 : 8;
  info.cmpCount = block->kind == pictKindDirect ? 3 : 1;
  info.kind = static_cast<std::uint8_t>(block->kind);

  if (block->palette == nullptr || block->paletteBytes < kPictPaletteBytes) {
    return pictErrPalette;
  }
  std::uint8_t* const pal = block->palette;
  if ((block->flags & pictFlagPalettePlanar) == 0) {
    // Plane j takes component j, so blue-first triplets give blue-first planes.
    if (pictSplitPlanes(pal, pal, nullptr, kPlaneBytes, kPictPaletteBytes, 1, 0) == 0) {
      return pictErrStream;
    }
  }
  const bool bgr = (block->flags & pictFlagPaletteBgr) != 0;
  info.redPlane = pal + (bgr ? 2 * kPlaneBytes : 0);
  info.greenPlane = pal + kPlaneBytes;
  info.bluePlane = pal + (bgr ? 0 : 2 * kPlaneBytes);
  return pictOk;
}

PictStatus pictEncBand(PictEncodeBlock* block) {
  if (block == nullptr || block->state == nullptr || block->io == nullptr ||
      block->workBuf == nullptr || block->lineBuf == nullptr) {
    return pictErrParam;
  }
  const std::uint32_t workMinimum = pictWorkMinimum(block->rowBytes);
  if (block->workBytes < workMinimum) {
    return pictErrWorkSize;
  }

  PictPrivateState& s = *block->state;
  PictImageInfo& info = s.info;
  if (s.pending != 0) {
    // Cleared first: a run whose header failed must not write it again.
    s.pending = 0;
    std::uint32_t headerBytes = 0;
    if (pictBuildHeader(block->workBuf, block->workBytes, &info, &headerBytes) != pictOk ||
        headerBytes == 0 || !writeStream(block, headerBytes)) {
      return pictErrStream;
    }
  }

  // A zero rowBytes (changed since the open) is refused below, as rows closer
  // than the picture's.
  std::uint32_t stepRows = workMinimum != 0 ? block->workBytes / workMinimum : 1;
  RowConversion conv = RowConversion::none;
  if (block->kind == pictKindDirect) {
    if ((block->flags & pictFlagRowsPlanar) == 0) {
      conv = RowConversion::split;
    } else if ((block->flags & pictFlagRowsBgr) != 0) {
      conv = RowConversion::swap;
    }
  }
  const std::int32_t reverse = (block->flags & pictFlagRowsBgr) != 0 ? 1 : 0;
  const bool invert = block->kind == pictKindBilevel && invertBilevel(info);
  if (block->rowBytes > info.rowBytes) {
    // The packing takes rows back to back; rows further apart go one by one.
    stepRows = 1;
  } else if (block->rowBytes < info.rowBytes) {
    return pictErrStream;
  }
  const auto width = static_cast<std::uint32_t>(info.width);
  if (conv != RowConversion::none) {
    // The plane routines move 3 x width bytes per row and trust us with the
    // room: the row distance is checked above, the scratch here.
    const std::uint64_t used = 3 * std::uint64_t{width};
    if (conv == RowConversion::split &&
        (block->stateBytes < kStateFixedBytes || block->stateBytes - kStateFixedBytes < used)) {
      return pictErrStream;
    }
  }

  std::uint8_t* step = block->lineBuf;
  std::uint32_t left = block->bandRows;
  while (left != 0) {
    const std::uint32_t rows = std::min(stepRows, left);
    if (conv == RowConversion::split) {
      if (pictSplitPlanes(step, step, pictRowScratch(block->state), width, block->rowBytes, rows,
                          reverse) == 0) {
        return pictErrStream;
      }
    } else if (conv == RowConversion::swap) {
      if (pictSwapOuterPlanes(step, step, width, block->rowBytes, rows) == 0) {
        return pictErrStream;
      }
    }
    if (invert) {
      pictInvertBytes(step, block->rowBytes * rows);
    }
    std::uint32_t packed = 0;
    while (packed < rows) {
      PictRowJob job{};
      job.src = step + std::uint64_t{info.rowBytes} * packed;
      job.srcBytes = info.rowBytes * (rows - packed);
      job.dst = block->workBuf;
      job.dstBytes = block->workBytes;
      if (pictPackRows(&job, &info) != pictOk || job.rows == 0 ||
          countTooLong(info, block->workBuf, job.produced) || !writeStream(block, job.produced)) {
        return pictErrStream;
      }
      packed += job.rows;
    }
    step += std::uint64_t{block->rowBytes} * rows;
    left -= rows;
  }
  return pictOk;
}

PictStatus pictEncEnd(PictEncodeBlock* block) {
  if (block == nullptr || block->state == nullptr || block->workBuf == nullptr ||
      block->io == nullptr) {
    return pictErrParam;
  }
  // A run whose first band call never came has written nothing, not even the
  // header: an end would be all the file held of it.
  if (block->state->pending != 0) {
    return pictOk;
  }
  std::uint32_t endBytes = 0;
  pictBuildEnd(&block->state->info, &endBytes, block->workBuf);
  return writeStream(block, endBytes) ? pictOk : pictErrStream;
}
