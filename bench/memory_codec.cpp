/*
 * Drives the PICT codec through its block interface, with vectors in place of files: callbacks
 * move bytes between the codec and a vector, and position_ marks how far they have got. Decoding
 * goes init, open, scan, start, then bands pulled by the header's run(); encoding goes init, open,
 * one call per band, end. Buffer sizes become known only after the codec's early calls, so they
 * are checked against the preallocated vectors before rows move. Both classes keep a pointer to
 * their input, which must outlive them.
 */
#include "bench/memory_codec.h"

#include <algorithm>
#include <cstring>

namespace bench {
namespace {

// The line buffer as the plug-in sizes it: whole rows filling 262144 bytes,
// one row when a row is longer.
std::uint32_t lineRows(std::uint32_t rowBytes) {
  // rowBytes must not be zero. Rows of 12000 bytes give 262144 / 12000 = 21 rows; a row of 300000
  // bytes gives 1.
  return rowBytes <= kTransferBytes ? kTransferBytes / rowBytes : 1;
}

// Sizes that hold any picture of these benchmarks, so that the buffers never
// move between runs.
constexpr std::size_t kStateRoom = sizeof(PictPrivateState) + 65536;

} // namespace

std::uint16_t kindOf(const Picture& pic) {
  switch (pic.bitsPerPixel) {
  case 1:
    return pictKindBilevel;
  case 8:
    return pictKindIndexed;
  default:
    return pictKindDirect;
  }
}

// This first open only learns the dimensions and whether the stream is usable; start() opens again
// for each run.
MemoryDecoder::MemoryDecoder(const std::vector<std::uint8_t>& stream)
    : stream_(&stream), work_(2 * kTransferBytes + 65536), state_(kStateRoom),
      palette_(kPictPaletteBytes), line_(2 * kTransferBytes + 65536) {
  ok_ = open();
  if (ok_) {
    width_ = block_.width;
    height_ = block_.height;
    rowBytes_ = block_.rowBytes;
    kind_ = block_.kind;
  }
}

std::int32_t PICT_STDCALL MemoryDecoder::read(std::uint8_t* buffer, std::uint32_t count,
                                              void* block) {
  auto* self = static_cast<MemoryDecoder*>(block);
  // Near the end of the stream the count is cut to what is left, so the codec sees a short read,
  // and then 0.
  const std::size_t left = self->stream_->size() - self->position_;
  const std::size_t n = std::min<std::size_t>(count, left);
  std::memcpy(buffer, self->stream_->data() + self->position_, n);
  self->position_ += n;
  return static_cast<std::int32_t>(n);
}

bool MemoryDecoder::open() {
  block_ = PictDecodeBlock{};
  block_.io = &MemoryDecoder::read;
  position_ = 0;
  if (pictDecInit(&block_) != pictOk) {
    return false;
  }
  block_.workBuf = work_.data();
  // Init's figure is raised to the transfer size, so the codec is offered at least 262144 bytes
  // when it opens the stream.
  block_.workBytes = std::max<std::uint32_t>(block_.workBytes, kTransferBytes);
  block_.state = reinterpret_cast<PictPrivateState*>(state_.data());
  block_.palette = palette_.data();
  if (pictDecOpen(&block_) != pictOk) {
    return false;
  }
  // The plug-in grows the work buffer to the work minimum and at least 262144.
  block_.workBytes = std::max(block_.workBytes, kTransferBytes);
  // Opening has consumed bytes through the callback, so the scan needs the stream rewound; start()
  // rewinds once more for the same reason.
  position_ = 0;
  // The benchmark pictures stream: the scan reads nothing.
  if (pictDecScan(&block_) != pictOk || block_.canvasBytes != 0) {
    return false;
  }
  // The sizes the codec reported must fit the fixed vectors. The zero test precedes lineRows,
  // which divides by rowBytes.
  return block_.workBytes <= work_.size() && block_.stateBytes <= state_.size() &&
         block_.rowBytes != 0 && block_.rowBytes * lineRows(block_.rowBytes) <= line_.size();
}

bool MemoryDecoder::start() {
  if (!ok_ || !open()) {
    return false;
  }
  const std::uint32_t rows = lineRows(block_.rowBytes);
  block_.lineBuf = line_.data();
  block_.lineBytes = rows * block_.rowBytes;
  // Offers the capacity of a full band; run() reads bandRows back after each band as the number of
  // rows delivered.
  block_.bandRows = static_cast<std::uint16_t>(rows);
  block_.flags = pictFlagRowsBgr;
  position_ = 0;
  return pictDecStart(&block_) == pictOk;
}

MemoryEncoder::MemoryEncoder(const Picture& pic)
    : pic_(&pic), work_(2 * kTransferBytes + 65536), state_(kStateRoom),
      palette_(kPictPaletteBytes), line_(2 * kTransferBytes + 65536) {
  // Room for the worst case: every row incompressible, with its count.
  out_.resize(8192 + pic.rows.size() + pic.rows.size() / 64 + 4 * pic.height);
}

std::int32_t PICT_STDCALL MemoryEncoder::write(std::uint8_t* buffer, std::uint32_t count,
                                               void* block) {
  // The cast works because block_ is the first member here too; moving it would break the
  // callback.
  auto* self = static_cast<MemoryEncoder*>(block);
  const std::size_t room = self->out_.size() - self->position_;
  // A full output vector shows up as a short count rather than growing out_.
  const std::size_t n = std::min<std::size_t>(count, room);
  std::memcpy(self->out_.data() + self->position_, buffer, n);
  self->position_ += n;
  return static_cast<std::int32_t>(n);
}

std::size_t MemoryEncoder::run() {
  const Picture& pic = *pic_;
  block_ = PictEncodeBlock{};
  block_.rowBytes = pic.rowBytes;
  block_.width = static_cast<std::uint16_t>(pic.width);
  block_.height = static_cast<std::uint16_t>(pic.height);
  block_.hRes = 72;
  block_.vRes = 72;
  block_.kind = kindOf(pic);
  block_.io = &MemoryEncoder::write;
  block_.flags = pictFlagRowsBgr;
  position_ = 0;
  if (pictEncInit(&block_) != pictOk) {
    return 0;
  }
  const std::uint32_t rows = lineRows(pic.rowBytes);
  // As the plug-in: room to pack a whole band in one step.
  block_.workBytes = std::max(block_.workBytes, rows * pictPackedRowRoom(pic.rowBytes));
  // Checked after init and before any buffer is handed over, since the vectors are never enlarged.
  if (block_.workBytes > work_.size() || block_.stateBytes > state_.size() ||
      rows * pic.rowBytes > line_.size()) {
    return 0;
  }
  block_.workBuf = work_.data();
  block_.state = reinterpret_cast<PictPrivateState*>(state_.data());
  block_.palette = palette_.data();
  block_.lineBuf = line_.data();
  block_.lineBytes = rows * pic.rowBytes;
  // A palette of any other size, such as an empty one, is replaced by zeros, so the codec gets a
  // full-length table either way.
  if (pic.palette.size() == kPictPaletteBytes) {
    std::memcpy(palette_.data(), pic.palette.data(), kPictPaletteBytes);
  } else {
    std::fill(palette_.begin(), palette_.end(), std::uint8_t{0});
  }
  if (pictEncOpen(&block_) != pictOk) {
    return 0;
  }
  // 3000 rows in bands of 21 make 142 full bands and a last one of 18. bandRows is set for each
  // band so that the short one is not read past its rows.
  for (std::uint32_t top = 0; top < pic.height; top += rows) {
    const std::uint32_t count = std::min(rows, pic.height - top);
    // The row source's one copy per row: the band loop converts in place.
    std::memcpy(line_.data(), pic.rows.data() + static_cast<std::size_t>(top) * pic.rowBytes,
                static_cast<std::size_t>(count) * pic.rowBytes);
    block_.bandRows = static_cast<std::uint16_t>(count);
    if (pictEncBand(&block_) != pictOk) {
      return 0;
    }
  }
  if (pictEncEnd(&block_) != pictOk) {
    return 0;
  }
  // The stream's length; out_ keeps its full allocated size, so only this many leading bytes are
  // meaningful.
  return position_;
}

// Copies just the written prefix of the oversized buffer; a failed run gives length 0 and hence an
// empty vector.
std::vector<std::uint8_t> encodePict(const Picture& pic) {
  MemoryEncoder encoder(pic);
  const std::size_t n = encoder.run();
  std::vector<std::uint8_t> out(encoder.stream().begin(),
                                encoder.stream().begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

} // namespace bench
