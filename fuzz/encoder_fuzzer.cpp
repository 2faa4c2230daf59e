// Saving a picture whose header fields, palette and rows come from the
// input, then reading what was written back through the decoder: it must
// decode to the picture given (rows, size, kind, palette and resolution).
//
// Input: 12 option bytes, then content.
//   0      bits 0-6: kind (value % 3 + 1); bit 7: save through the plug-in's
//          exports (fioSaveHeader, fioSaveImg from a memory block) instead of
//          the codec's encoder, the flags then being the plug-in's own
//   1-2    width - 1: with the high bit set, modulo 4096 (direct colour 2048),
//          rows of several thousand bytes; clear, modulo 256, cheap inputs
//   3      height - 1 (modulo 32)
//   4-5    horizontal dpi, 6-7 vertical dpi (0 included)
//   8      flags (bits 0-3)
//   9      rows per band call (0: all; else 1 + value % height)
//   10     extra work bytes, in units of 256, above what the init reports
//   11     extra distance between the line buffer's rows (0 to 7)
// The content, cycled, gives the 768 palette bytes (in the form the flags
// select) and then the rows, so that small inputs make large pictures.
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/fio.h"
#include "plugin/platform/layer_control.h"

namespace {

using vexlor::fuzz::Block;
using vexlor::fuzz::Options;
using vexlor::fuzz::Stream;

// Brightness of palette entry i in the form `flags` gives the palette.
int brightness(const std::uint8_t* palette, std::uint16_t flags, int i) {
  if ((flags & pictFlagPalettePlanar) != 0) {
    return palette[i] + palette[256 + i] + palette[512 + i];
  }
  return palette[3 * i] + palette[3 * i + 1] + palette[3 * i + 2];
}

// The PICT file the plug-in writes, in a private folder for the process.
const std::string& outputPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexlor_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern + "/out.pct";
  }();
  return path;
}

// Saves through the exports as a host does: a header record, a GDI palette,
// the rows as a bottom-up DIB in a global memory block. Returns the file.
std::vector<std::uint8_t> saveThroughPlugin(std::uint16_t kind, std::uint16_t width, std::uint16_t height,
                                            std::uint16_t hRes, std::uint16_t vRes,
                                            const std::vector<std::uint8_t>& palette,
                                            const std::vector<std::uint8_t>& rows, std::uint32_t row) {
  const int blocks = winlayer::blocksAllocated();
  const int locked = winlayer::blocksLocked();
  const int palettes = winlayer::palettesAlive();
  const int bits = kind == pictKindBilevel ? 1 : kind == pictKindIndexed ? 8 : 24;
  const std::size_t stride = (std::size_t{static_cast<unsigned>(bits)} * width + 31) / 32 * 4;

  std::vector<std::uint8_t> record(8 + 4 * 256);
  auto* log = reinterpret_cast<LOGPALETTE*>(record.data());
  log->palVersion = 0x300;
  log->palNumEntries = 256;
  auto* entries = reinterpret_cast<PALETTEENTRY*>(record.data() + offsetof(LOGPALETTE, palPalEntry));
  for (std::size_t i = 0; i < 256; ++i) {
    entries[i] = PALETTEENTRY{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 0};
  }
  const HPALETTE hPalette = CreatePalette(log);
  FUZZ_CHECK(hPalette != 0);

  FioImageHeader h{};
  h.imageType = kind == pictKindBilevel ? fioTypeBilevel : kind == pictKindIndexed ? fioTypeIndexed : fioTypeDirect;
  h.imageWidth = static_cast<std::int16_t>(width);
  h.imageHeight = static_cast<std::int16_t>(height);
  h.rowStride = static_cast<std::int16_t>(stride);
  h.bitsPerPixel = static_cast<std::int16_t>(bits);
  h.xDpi = static_cast<std::int16_t>(hRes);
  h.yDpi = static_cast<std::int16_t>(vRes);
  h.hPalette = hPalette;

  const HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, stride * height);
  FUZZ_CHECK(dib != 0);
  auto* bitsOut = static_cast<std::uint8_t*>(GlobalLock(dib));
  std::memset(bitsOut, 0, stride * height);
  for (std::size_t n = 0; n < height; ++n) {
    std::memcpy(bitsOut + stride * (height - 1 - n), rows.data() + row * n, row);
  }
  GlobalUnlock(dib);

  const HFILE out = _lcreat(outputPath().c_str(), 0);
  FUZZ_CHECK(out != HFILE_ERROR);
  FUZZ_CHECK(fioSaveHeader(out, &h, 1, 0) == 1);
  FioImageTarget source{};
  source.medium = fioMediumMemory;
  source.memHandle = dib;
  source.totalBytes = static_cast<std::int32_t>(stride * height);
  FUZZ_CHECK(fioSaveImg(out, &source) == 1);
  _lclose(out);
  GlobalFree(dib);
  DeleteObject(hPalette);
  // The save run is over: nothing of the plug-in's is left.
  FUZZ_CHECK(winlayer::blocksAllocated() == blocks);
  FUZZ_CHECK(winlayer::blocksLocked() == locked);
  FUZZ_CHECK(winlayer::palettesAlive() == palettes);

  std::vector<std::uint8_t> file;
  const HFILE in = _lopen(outputPath().c_str(), OF_READ);
  FUZZ_CHECK(in != HFILE_ERROR);
  std::uint8_t chunk[4096];
  for (UINT n; (n = _lread(in, chunk, sizeof chunk)) != 0 && n != static_cast<UINT>(HFILE_ERROR);) {
    file.insert(file.end(), chunk, chunk + n);
  }
  _lclose(in);
  return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Options o(data, size);
  const std::uint8_t first = o.u8();
  const bool viaPlugin = (first & 0x80) != 0;
  const auto kind = static_cast<std::uint16_t>((first & 0x7F) % 3 + 1);
  const std::uint16_t widthChoice = o.u16();
  const unsigned widthRange = (widthChoice & 0x8000) == 0 ? 256 : kind == pictKindDirect ? 2048 : 4096;
  const auto width = static_cast<std::uint16_t>(1 + widthChoice % widthRange);
  const auto height = static_cast<std::uint16_t>(1 + o.u8() % 32);
  const std::uint16_t hRes = o.u16();
  const std::uint16_t vRes = o.u16();
  const std::uint8_t flagChoice = o.u8();
  // The plug-in gives its palette as red-green-blue triplets and its rows
  // blue-green-red.
  const auto flags = static_cast<std::uint16_t>(viaPlugin ? pictFlagRowsBgr : flagChoice & 0x0F);
  const std::uint8_t bandChoice = o.u8();
  const std::uint32_t bandRows = bandChoice == 0 ? height : 1u + bandChoice % height;
  const std::uint8_t workChoice = o.u8();
  const std::uint32_t gap = o.u8() % 8;

  const std::uint32_t row = vexlor::fuzz::rowLength(kind, width);
  const std::size_t contentBytes = o.restSize();
  const auto content = [&](std::size_t i) -> std::uint8_t {
    return contentBytes == 0 ? 0 : o.rest()[i % contentBytes];
  };
  std::vector<std::uint8_t> paletteGiven(kPictPaletteBytes);
  for (std::size_t i = 0; i < paletteGiven.size(); ++i) {
    paletteGiven[i] = content(i);
  }
  std::vector<std::uint8_t> rows(std::size_t{row} * height);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = content(kPictPaletteBytes + i);
  }

  // Save.
  Stream out;
  std::vector<std::uint8_t> saved;
  if (viaPlugin) {
    saved = saveThroughPlugin(kind, width, height, hRes, vRes, paletteGiven, rows, row);
  } else {
    out.writing = true;
    Stream::current() = &out;
    PictEncodeBlock e{};
    e.rowBytes = row + gap;
    e.width = width;
    e.height = height;
    e.hRes = hRes;
    e.vRes = vRes;
    e.kind = kind;
    e.flags = flags;
    e.io = &Stream::io;
    FUZZ_CHECK(pictEncInit(&e) == pictOk);
    Block work(std::size_t{e.workBytes} + std::size_t{workChoice} * 256);
    Block line(std::size_t{e.rowBytes} * bandRows);
    Block state(e.stateBytes);
    Block palette(e.paletteBytes);
    std::memcpy(palette.data(), paletteGiven.data(), kPictPaletteBytes);
    e.workBuf = work.data();
    e.workBytes = static_cast<std::uint32_t>(work.size());
    e.lineBuf = line.data();
    e.lineBytes = static_cast<std::uint32_t>(line.size());
    e.state = reinterpret_cast<PictPrivateState*>(state.data());
    e.palette = palette.data();
    FUZZ_CHECK(pictEncOpen(&e) == pictOk);
    for (std::uint32_t top = 0; top < height; top += bandRows) {
      const std::uint32_t n = top + bandRows <= height ? bandRows : height - top;
      for (std::uint32_t r = 0; r < n; ++r) {
        std::uint8_t* slot = line.data() + std::size_t{e.rowBytes} * r;
        std::memcpy(slot, rows.data() + std::size_t{row} * (top + r), row);
        std::memset(slot + row, 0xEE, gap);
      }
      e.bandRows = static_cast<std::uint16_t>(n);
      FUZZ_CHECK(pictEncBand(&e) == pictOk);
    }
    FUZZ_CHECK(pictEncEnd(&e) == pictOk);
    saved = std::move(out.bytes);
  }

  // Read back, with the same flags, so that rows and palette come back in
  // the form they were given.
  Stream in;
  in.bytes = std::move(saved);
  Stream::current() = &in;
  PictDecodeBlock d{};
  d.flags = flags;
  d.io = &Stream::io;
  FUZZ_CHECK(pictDecInit(&d) == pictOk);
  Block dwork(d.workBytes), dstate(d.stateBytes), dpalette(d.paletteBytes);
  d.workBuf = dwork.data();
  d.state = reinterpret_cast<PictPrivateState*>(dstate.data());
  d.palette = dpalette.data();
  FUZZ_CHECK(pictDecOpen(&d) == pictOk);
  dwork.resize(d.workBytes);
  d.workBuf = dwork.data();
  dstate.resize(d.stateBytes);
  d.state = reinterpret_cast<PictPrivateState*>(dstate.data());
  // The writer's pictures stream: the scan reads nothing and lends no canvas.
  FUZZ_CHECK(pictDecScan(&d) == pictOk && d.canvasBytes == 0);
  FUZZ_CHECK(d.kind == kind && d.width == width && d.height == height && d.rowBytes == row);
  // A resolution below 1 dpi has no picture frame; what the writer puts in
  // its place is its own choice.
  FUZZ_CHECK(hRes == 0 || d.hRes == hRes);
  FUZZ_CHECK(vRes == 0 || d.vRes == vRes);
  if (kind == pictKindIndexed) {
    FUZZ_CHECK(std::memcmp(dpalette.data(), paletteGiven.data(), kPictPaletteBytes) == 0);
  }
  Block dline(std::size_t{row} * height);
  d.lineBuf = dline.data();
  d.lineBytes = static_cast<std::uint32_t>(dline.size());
  in.position = 0;
  FUZZ_CHECK(pictDecStart(&d) == pictOk);
  std::vector<std::uint8_t> back;
  while (back.size() < rows.size()) {
    FUZZ_CHECK(pictDecBand(&d) == pictOk);
    back.insert(back.end(), dline.data(), dline.data() + std::size_t{row} * d.bandRows);
  }
  FUZZ_CHECK(back.size() == rows.size());
  // A set bit in the picture is the darker entry: rows given against a
  // palette whose entry 0 is the darker one come back inverted.
  if (kind == pictKindBilevel &&
      brightness(paletteGiven.data(), flags, 0) < brightness(paletteGiven.data(), flags, 1)) {
    for (auto& b : back) {
      b = static_cast<std::uint8_t>(~b);
    }
  }
  FUZZ_CHECK(back == rows);
  return 0;
}
