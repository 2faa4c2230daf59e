#include "plugin_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "fuzz/alloc_meter.h"
#include "plugin/platform/layer_control.h"

namespace vexlor::host {

Folder::Folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexlor_host_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

Folder::~Folder() {
  for (const char* name : {"in.pct", "out.dib", "out.pct", "src.dib", "empty.pct"}) {
    std::remove(path(name).c_str());
  }
  rmdir(path_.c_str());
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Held held() {
  return Held{winlayer::blocksAllocated(), winlayer::blocksLocked(), winlayer::palettesAlive(),
              winlayer::filesOpen()};
}

namespace {

std::string describe(const char* step, const Held& before, const Held& after) {
  if (before == after) {
    return {};
  }
  char text[200];
  std::snprintf(text, sizeof text, "after %s: blocks %d->%d, locked %d->%d, palettes %d->%d, files %d->%d; ",
                step, before.blocks, after.blocks, before.locked, after.locked, before.palettes,
                after.palettes, before.files, after.files);
  return text;
}

std::vector<std::uint8_t> entriesOf(HPALETTE palette) {
  std::vector<std::uint8_t> out;
  if (palette == 0) {
    return out;
  }
  const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(n == 0 ? 1 : n);
  const UINT got = n == 0 ? 0 : GetPaletteEntries(palette, 0, n, entries.data());
  for (UINT i = 0; i < got; ++i) {
    out.insert(out.end(), {entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
  }
  return out;
}

void drainMessages() {
  MSG msg;
  while (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE) != 0) {
  }
}

} // namespace

ReadResult readPicture(const Bytes& file, const ReadOptions& options) {
  static const Folder folder; // one for the program: suites read thousands of files
  writeFile(folder.path("in.pct"), file);
  ReadResult r;
  const HFILE pict = _lopen(folder.path("in.pct").c_str(), OF_READ);
  if (pict == HFILE_ERROR) {
    throw std::runtime_error("cannot open the picture");
  }
  const auto note = [&r](const char* step, const Held& before) {
    const std::string text = describe(step, before, held());
    if (!text.empty()) {
      r.clean = false;
      r.leftovers += text;
    }
  };
  const auto peak = [&r] { r.peakBytes = std::max(r.peakBytes, meter::peakBytes()); };

  {
    const Held before = held();
    meter::start();
    r.palette = fioReadPalette(pict);
    meter::stop();
    peak();
    r.paletteEntries = entriesOf(r.palette);
    if (r.palette != 0) {
      DeleteObject(r.palette);
    }
    note("fioReadPalette", before);
  }

  const Held before = held();
  meter::start();
  r.header = fioReadHeader(pict, &r.h, 1);
  meter::stop();
  if (r.header != 0) {
    if (r.h.bitsPerPixel != 24 && r.h.hPalette != 0) {
      r.headerPalette = entriesOf(r.h.hPalette);
      DeleteObject(r.h.hPalette);
    }
    const std::size_t offset = options.dibOffset < 0 ? 0 : static_cast<std::uint16_t>(options.dibOffset) & 0x7FFF;
    const std::size_t bytes = std::size_t{static_cast<std::uint16_t>(r.h.rowStride)} *
                                  std::size_t{static_cast<std::uint16_t>(r.h.imageHeight)} +
                              offset;
    FioImageTarget target{};
    HGLOBAL block = 0;
    HFILE out = HFILE_ERROR;
    if (options.target == Target::memory && bytes <= options.maxMemoryTarget) {
      block = GlobalAlloc(GMEM_MOVEABLE, bytes);
      if (auto* p = static_cast<std::uint8_t*>(GlobalLock(block)); p != nullptr) {
        std::memset(p, 0xA5, bytes);
        GlobalUnlock(block);
      }
      target.medium = fioMediumMemory;
      target.memHandle = block;
      target.totalBytes = static_cast<std::int32_t>(bytes);
    } else {
      out = _lcreat(folder.path("out.dib").c_str(), 0);
      target.medium = fioMediumFile;
      target.fileHandle = out;
    }
    meter::resume();
    r.image = options.dibOffset < 0 ? fioReadImg(pict, &target) : fioReadDIBImg(pict, &target, options.dibOffset);
    meter::stop();
    drainMessages();
    if (block != 0) {
      if (winlayer::lockCount(block) != 0) {
        r.clean = false;
        r.leftovers += "the host's block is still locked; ";
      }
      if (const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block)); p != nullptr) {
        r.bitmap.assign(p, p + bytes);
        GlobalUnlock(block);
      }
      GlobalFree(block);
    }
    if (out != HFILE_ERROR) {
      const LONG end = _llseek(out, 0, 2);
      r.targetBytes = end < 0 ? 0 : static_cast<std::uint64_t>(end);
      _lclose(out);
      // A claimed height can place the first row gigabytes in (a sparse
      // file); only bitmaps of a sensible size are read back.
      if (r.targetBytes <= options.maxMemoryTarget) {
        r.bitmap = readFile(folder.path("out.dib"));
      }
    } else {
      r.targetBytes = bytes;
    }
  }
  peak();
  // An image call refused by its first checks leaves the read run open for
  // another try; a host ends it with its next header or palette call.
  r.runLeftOpen = !(held() == before);
  {
    writeFile(folder.path("empty.pct"), {});
    const HFILE empty = _lopen(folder.path("empty.pct").c_str(), OF_READ);
    fioReadPalette(empty);
    _lclose(empty);
  }
  note("the read run", before);
  _lclose(pict);
  return r;
}

SaveResult savePicture(const SaveInput& input) {
  Folder folder;
  SaveResult r;
  const Held before = held();
  HPALETTE palette = 0;
  if (!input.palette.empty()) {
    std::vector<std::uint8_t> record(8 + 4 * input.palette.size());
    auto* log = reinterpret_cast<LOGPALETTE*>(record.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(input.palette.size());
    std::memcpy(record.data() + offsetof(LOGPALETTE, palPalEntry), input.palette.data(),
                4 * input.palette.size());
    palette = CreatePalette(log);
  }
  FioImageHeader h{};
  h.imageType = input.bitsPerPixel == 1 ? fioTypeBilevel : input.bitsPerPixel == 8 ? fioTypeIndexed : fioTypeDirect;
  h.imageWidth = input.width;
  h.imageHeight = input.height;
  h.rowStride = static_cast<std::int16_t>(dibStride(input.bitsPerPixel, input.width));
  h.bitsPerPixel = input.bitsPerPixel;
  h.xDpi = input.dpi;
  h.yDpi = input.dpi;
  h.hPalette = palette;
  const HFILE pict = _lcreat(folder.path("out.pct").c_str(), 0);
  r.header = fioSaveHeader(pict, &h, palette != 0 ? 1 : 0, 0);
  if (r.header != 0) {
    FioImageTarget source{};
    HGLOBAL block = 0;
    HFILE dib = HFILE_ERROR;
    if (input.source == Target::memory) {
      block = GlobalAlloc(GMEM_MOVEABLE, input.dib.size());
      if (auto* p = static_cast<std::uint8_t*>(GlobalLock(block)); p != nullptr) {
        std::memcpy(p, input.dib.data(), input.dib.size());
        GlobalUnlock(block);
      }
      source.medium = fioMediumMemory;
      source.memHandle = block;
      source.totalBytes = static_cast<std::int32_t>(input.dib.size());
    } else {
      writeFile(folder.path("src.dib"), input.dib);
      dib = _lopen(folder.path("src.dib").c_str(), OF_READ);
      source.medium = fioMediumFile;
      source.fileHandle = dib;
    }
    r.image = fioSaveImg(pict, &source);
    if (block != 0) {
      GlobalFree(block);
    }
    if (dib != HFILE_ERROR) {
      _lclose(dib);
    }
  }
  _lclose(pict);
  if (palette != 0) {
    DeleteObject(palette);
  }
  r.pict = readFile(folder.path("out.pct"));
  const std::string text = describe("the save run", before, held());
  r.clean = text.empty();
  r.leftovers = text;
  return r;
}

} // namespace vexlor::host
