// The QuickTime JPEG run: a JPEG stream over the whole frame, decoded with
// the JPEG boundary (jpeg/) through the block's io and work buffer, its
// memory from the block's memAlloc and memFree.
#include "codec/embedded.h"

#include <algorithm>
#include <cstring>


namespace codec {
namespace {

std::int32_t readThrough(void* context, std::uint8_t* buffer, std::uint32_t count) {
  return readBlock(static_cast<PictDecodeBlock*>(context), buffer, count);
}

std::int32_t waitThrough(void* context) { return waitBlock(static_cast<PictDecodeBlock*>(context)); }

void* allocThrough(void* context, std::size_t bytes) {
  auto* b = static_cast<PictDecodeBlock*>(context);
  return b->memAlloc != nullptr ? b->memAlloc(b, bytes) : nullptr;
}

void releaseThrough(void* context, void* memory) {
  auto* b = static_cast<PictDecodeBlock*>(context);
  b->memFree(b, memory);
}

// Opens the JPEG of the picture the block was opened on, from the stream's
// picture's first byte, and checks that it is of the picture's size.
PictStatus openDecoder(PictDecodeBlock* b, VexlorJpegHeader& header) {
  jpegClose(b);
  PictPrivateState& s = *b->state;
  if (b->memAlloc == nullptr || b->memFree == nullptr) {
    return pictErrParam;
  }
  const VexlorJpegAllocator allocator = jpegAllocator(b);
  VexlorJpegSource source{};
  source.read = readThrough;
  source.context = b;
  source.buffer = b->workBuf;
  source.bufferBytes = b->workBytes;
  source.skipBytes = s.skipBytes;
  source.dataBytes = s.info.compressedBytes;
  source.wait = waitThrough;
  VexlorJpeg* decoder = nullptr;
  if (vexlorJpegOpen(&allocator, &source, &decoder, &header) == 0) {
    return header.refusal == vexlorJpegRefusedCoefficients ? pictErrJpegMemory : pictErrStream;
  }
  s.jpeg = decoder;
  // The frame header, the image description and the picture's frame must
  // agree (the last two were compared when the header was read).
  if (header.width != static_cast<std::uint32_t>(s.info.width) ||
      header.height != static_cast<std::uint32_t>(s.info.height)) {
    return pictErrStream;
  }
  return pictOk;
}

} // namespace

VexlorJpegAllocator jpegAllocator(PictDecodeBlock* b) { return {allocThrough, releaseThrough, b}; }

std::int32_t waitBlock(PictDecodeBlock* b) { return b->wait != nullptr ? b->wait(b) : 1; }

std::int32_t readBlock(PictDecodeBlock* b, std::uint8_t* buffer, std::uint32_t count) {
  const std::int32_t r = b->io(buffer, count, b);
  return r < 0 || static_cast<std::uint32_t>(r) > count ? 0 : r;
}

PictStatus jpegScan(PictDecodeBlock* b) {
  VexlorJpegHeader header{};
  const PictStatus status = openDecoder(b, header);
  jpegClose(b);
  if (status != pictOk) {
    return status;
  }
  const bool grey = header.rowComponents == 1;
  b->kind = grey ? pictKindIndexed : pictKindDirect;
  b->rowBytes = header.width * header.rowComponents;
  b->lineBytes = b->rowBytes;
  if (grey) {
    // Index i is grey level i.
    const bool planar = (b->flags & pictFlagPalettePlanar) != 0;
    for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
      const auto v = static_cast<std::uint8_t>(i);
      if (planar) {
        b->palette[i] = b->palette[256 + i] = b->palette[512 + i] = v;
      } else {
        std::fill_n(b->palette + 3 * i, 3, v);
      }
    }
  }
  b->state->run = pictRunJpeg;
  return pictOk;
}

PictStatus jpegStart(PictDecodeBlock* b) {
  VexlorJpegHeader header{};
  // The JPEG decoder gives triplets only: asked for planes, it gives the
  // blue-first triplets that joining them would, and says so in the flags.
  if ((b->flags & pictFlagRowsPlanar) != 0) {
    b->flags = static_cast<std::uint16_t>((b->flags & ~pictFlagRowsPlanar) | pictFlagRowsBgr);
  }
  if (const PictStatus status = openDecoder(b, header); status != pictOk) {
    jpegClose(b);
    return status;
  }
  auto* decoder = static_cast<VexlorJpeg*>(b->state->jpeg);
  if (header.width * header.rowComponents != b->rowBytes || vexlorJpegStart(decoder, (b->flags & pictFlagRowsBgr) != 0 ? 1 : 0) == 0) {
    jpegClose(b);
    return pictErrStream;
  }
  return pictOk;
}

PictStatus jpegBand(PictDecodeBlock* b) {
  b->bandRows = 0;
  auto* decoder = static_cast<VexlorJpeg*>(b->state->jpeg);
  if (decoder == nullptr || b->rowBytes == 0) {
    return pictErrParam;
  }
  const std::uint32_t done = vexlorJpegRowsDone(decoder);
  const std::uint32_t left = b->height > done ? b->height - done : 0;
  const std::uint32_t rows = std::min({b->lineBytes / b->rowBytes, left, std::uint32_t{0xFFFF}});
  if (rows == 0 || vexlorJpegReadRows(decoder, b->lineBuf, b->rowBytes, rows) == 0) {
    return pictErrStream;
  }
  b->bandRows = static_cast<std::uint16_t>(rows);
  return pictOk;
}

void jpegClose(PictDecodeBlock* b) {
  if (b->state != nullptr && b->state->jpeg != nullptr) {
    vexlorJpegClose(static_cast<VexlorJpeg*>(b->state->jpeg));
    b->state->jpeg = nullptr;
  }
}

} // namespace codec
