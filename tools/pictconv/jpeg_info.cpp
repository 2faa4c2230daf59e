#include "tools/pictconv/jpeg_info.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "codecs/registry.h"
#include "pict/header_reader.h"
#include "pict/layout.h"
#include "pict/walker.h"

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

// A composed picture's first QuickTime record, found by walking the whole
// file: its codec, depth and size.
std::string quickTimeRecordText(const std::string &path, bool noPreamble) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "";
  }
  std::vector<std::uint8_t> bytes(noPreamble ? pict::kPreambleBytes : 0, 0);
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  std::fclose(file);
  const PictRefusal walk = pictExplainRefusal(bytes.data(), bytes.size(), qtCodecRead);
  if (!walk.hasQuickTime) {
    return "";
  }
  const PictQuickTimeImage &q = walk.quickTime;
  std::string codec;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<char>((q.codec >> shift) & 0xFF);
    codec += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return ", QuickTime '" + codec + "' " + std::to_string(q.width) + " x " + std::to_string(q.height) + ", depth " +
         std::to_string(q.depth);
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
  if (pictParseHeader(stream.data(), static_cast<std::uint32_t>(stream.size()), &info, &start) != pictOk) {
    return "";
  }
  if (info.kind != pictKindQuickTimeJpeg) {
    return quickTimeRecordText(path, noPreamble);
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
