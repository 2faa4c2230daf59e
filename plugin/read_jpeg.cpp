#include "plugin/read_jpeg.h"

#include <algorithm>
#include <cstring>

#include "jpeg/jpeg_decoder.h"
#include "plugin/module.h"

namespace {

VexlorJpeg* decoder = nullptr;
bool jpegRun = false;

// libjpeg's memory comes from movable global blocks, locked for their whole
// life, like every buffer of the plug-in: the layer's fault injection and
// its counts of what is still allocated cover them. The block's handle
// stands in front of the memory given out, which keeps libjpeg's alignment.
constexpr std::size_t kHandleRoom = 16;
static_assert(sizeof(HGLOBAL) <= kHandleRoom);

void* allocBlock(void*, std::size_t bytes) {
  if (bytes > 0x7FFFFFFF - kHandleRoom) {
    return nullptr;
  }
  const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes + kHandleRoom);
  if (handle == 0) {
    return nullptr;
  }
  auto* memory = static_cast<std::uint8_t*>(GlobalLock(handle));
  if (memory == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  std::memcpy(memory, &handle, sizeof handle);
  return memory + kHandleRoom;
}

void releaseBlock(void*, void* memory) {
  HGLOBAL handle{};
  std::memcpy(&handle, static_cast<std::uint8_t*>(memory) - kHandleRoom, sizeof handle);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

std::int32_t readThrough(void*, std::uint8_t* buffer, std::uint32_t count) {
  return fioReadCallback(buffer, count, &fioModule.decodeBlock);
}

// Opens the JPEG of the picture the block was opened on, from the file's
// current position, and checks that it is of the picture's size.
bool openDecoder(const PictDecodeBlock& b, VexlorJpegHeader& header) {
  const PictPrivateState& s = *b.state;
  const VexlorJpegAllocator allocator{allocBlock, releaseBlock, nullptr};
  VexlorJpegSource source{};
  source.read = readThrough;
  source.buffer = b.workBuf;
  source.bufferBytes = b.workBytes;
  source.skipBytes = s.skipBytes;
  source.dataBytes = s.info.compressedBytes;
  if (vexlorJpegOpen(&allocator, &source, &decoder, &header) == 0) {
    return false;
  }
  // The frame header, the image description and the picture's frame must
  // agree (the last two were compared when the header was read).
  return header.width == static_cast<std::uint32_t>(s.info.width) &&
         header.height == static_cast<std::uint32_t>(s.info.height);
}

void closeDecoder() {
  vexlorJpegClose(decoder);
  decoder = nullptr;
}

} // namespace

bool fioJpegHeader(PictDecodeBlock& b) {
  _llseek(fioModule.sourceFile, 0, 0);
  VexlorJpegHeader header{};
  const bool opened = openDecoder(b, header);
  closeDecoder();
  if (!opened) {
    return false;
  }
  const bool grey = header.rowComponents == 1;
  b.kind = grey ? pictKindIndexed : pictKindDirect;
  b.rowBytes = header.width * header.rowComponents;
  b.lineBytes = b.rowBytes;
  if (grey && b.palette != nullptr) {
    // Index i is grey level i; the area holds red-green-blue triplets while
    // a header is read.
    for (std::uint32_t i = 0; i < pict::kPlaneEntries; ++i) {
      std::fill_n(b.palette + 3 * i, 3, static_cast<std::uint8_t>(i));
    }
  }
  jpegRun = true;
  return true;
}

bool fioJpegRun() { return jpegRun; }

PictStatus fioJpegStart(PictDecodeBlock& b) {
  closeDecoder();
  VexlorJpegHeader header{};
  if (!openDecoder(b, header) ||
      header.width * header.rowComponents != b.rowBytes ||
      vexlorJpegStart(decoder, (b.flags & pictFlagRowsBgr) != 0 ? 1 : 0) == 0) {
    return pictErrStream;
  }
  return pictOk;
}

PictStatus fioJpegBand(PictDecodeBlock& b) {
  b.bandRows = 0;
  if (decoder == nullptr || b.lineBuf == nullptr || b.rowBytes == 0) {
    return pictErrParam;
  }
  const std::uint32_t done = vexlorJpegRowsDone(decoder);
  const std::uint32_t left = b.height > done ? b.height - done : 0;
  const std::uint32_t rows = std::min({b.lineBytes / b.rowBytes, left, std::uint32_t{0xFFFF}});
  if (rows == 0 || vexlorJpegReadRows(decoder, b.lineBuf, b.rowBytes, rows) == 0) {
    return pictErrStream;
  }
  b.bandRows = static_cast<std::uint16_t>(rows);
  return pictOk;
}

void fioJpegRelease() {
  closeDecoder();
  jpegRun = false;
}
