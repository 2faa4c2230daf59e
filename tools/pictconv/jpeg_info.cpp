#include "tools/pictconv/jpeg_info.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "pict/header_reader.h"
#include "pict/layout.h"

namespace {

void *allocate(void *, std::size_t bytes) { return std::malloc(bytes); }
void release(void *, void *memory) { std::free(memory); }

std::int32_t readFile(void *context, std::uint8_t *buffer, std::uint32_t count) {
  return static_cast<std::int32_t>(std::fread(buffer, 1, count, static_cast<std::FILE *>(context)));
}

const char *colourName(std::uint8_t space) {
  switch (space) {
  case vexlorJpegGrey: return "greyscale";
  case vexlorJpegRgb: return "RGB";
  case vexlorJpegYCbCr: return "YCbCr";
  case vexlorJpegCmyk: return "CMYK";
  case vexlorJpegYcck: return "YCCK";
  default: return "unknown colour space";
  }
}

} // namespace

std::string quickTimeJpegText(const std::string &path, std::span<const std::uint8_t> head,
                              bool noPreamble) {
  // The header reader wants the preamble in front.
  std::vector<std::uint8_t> stream(noPreamble ? pict::kPreambleBytes : 0, 0);
  stream.insert(stream.end(), head.begin(), head.end());
  std::uint8_t planes[3 * pict::kPlaneEntries];
  PictImageInfo info{};
  info.redPlane = planes;
  info.greenPlane = planes + pict::kPlaneEntries;
  info.bluePlane = planes + 2 * pict::kPlaneEntries;
  std::uint32_t start = 0;
  if (pictParseHeader(stream.data(), static_cast<std::uint32_t>(stream.size()), &info, &start) != pictOk ||
      info.kind != pictKindQuickTimeJpeg) {
    return "";
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "";
  }
  std::vector<std::uint8_t> buffer(4096);
  VexlorJpegSource source{};
  source.read = readFile;
  source.context = file;
  source.buffer = buffer.data();
  source.bufferBytes = static_cast<std::uint32_t>(buffer.size());
  source.skipBytes = noPreamble ? start - pict::kPreambleBytes : start;
  source.dataBytes = info.compressedBytes;
  const VexlorJpegAllocator allocator{allocate, release, nullptr};
  VexlorJpeg *decoder = nullptr;
  VexlorJpegHeader header{};
  const bool opened = vexlorJpegOpen(&allocator, &source, &decoder, &header) != 0;
  vexlorJpegClose(decoder);
  std::fclose(file);
  if (!opened) {
    return ", QuickTime JPEG (unreadable)";
  }
  return ", QuickTime JPEG " + std::to_string(header.width) + " x " + std::to_string(header.height) +
         " " + colourName(header.colourSpace) + (header.progressive != 0 ? ", progressive" : "");
}
