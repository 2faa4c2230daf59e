// Whole pictures through the plug-in's exports, as a host drives them: the
// plug-in loaded from beside this program and bound by name, a PICT file read
// into a global memory block and into a DIB file, and a DIB in a global memory
// block saved as a PICT file. Each iteration is one host conversion: open,
// header call, image call, close. Files live in a scratch directory of this
// process, so after the first iteration they are in the page cache and the
// figures are the plug-in's, not the disk's. Throughput is counted in bytes
// of pixel data.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "plugin/fio.h"
#include "plugin/host/binding.h"
#include "plugin/platform/win.h"

namespace {

using bench::Content;
using bench::Kind;

vexlor::FioExports gPlugin;
std::filesystem::path gScratch;

// The scratch directory, removed at exit with everything in it.
struct Scratch {
  Scratch() {
    gScratch = std::filesystem::temp_directory_path() /
               ("vexlor-bench-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(gScratch);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(gScratch, ignored);
  }
};

bool loaded(benchmark::State& state) {
  if (gPlugin.module != nullptr) {
    return true;
  }
  std::string error;
  if (!vexlor::loadPlugin(vexlor::pluginPathBesideExecutable(), gPlugin, error)) {
    state.SkipWithError(("the plug-in did not load: " + error).c_str());
    return false;
  }
  return true;
}

std::uint32_t dibStride(const bench::Picture& pic) {
  return (pic.width * pic.bitsPerPixel + 31) / 32 * 4;
}

std::string fileFor(Kind kind, Content content, const char* what) {
  return (gScratch /
          (std::string(bench::kindName(kind)) + "-" + bench::contentName(content) + what))
      .string();
}

// The PICT of a case written once to the scratch directory.
std::string pictFile(Kind kind, Content content) {
  const std::string path = fileFor(kind, content, ".pct");
  if (!std::filesystem::exists(path)) {
    const auto& pict = bench::benchCase(kind, content).pict;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pict.data()),
               static_cast<std::streamsize>(pict.size()));
  }
  return path;
}

// One read into a memory block: whether the bitmap holds the picture's rows,
// bottom-up. A figure counts only if the work was done right.
bool readMatches(const bench::Case& c, const std::string& in) {
  const bench::Picture& pic = c.picture;
  const std::uint32_t stride = dibStride(pic);
  const std::size_t total = std::size_t{stride} * pic.height;
  const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, total);
  const HFILE file = _lopen(in.c_str(), OF_READ);
  FioImageHeader header{};
  FioImageTarget target{};
  target.totalBytes = static_cast<std::int32_t>(total);
  target.medium = fioMediumMemory;
  target.memHandle = mem;
  bool ok = mem != 0 && file != HFILE_ERROR && gPlugin.readHeader(file, &header, 0) == 1 &&
            gPlugin.readImg(file, &target) == 1;
  if (file != HFILE_ERROR) {
    _lclose(file);
  }
  if (ok) {
    const auto* bits = static_cast<const std::uint8_t*>(GlobalLock(mem));
    for (std::uint32_t y = 0; ok && y < pic.height; ++y) {
      ok = std::memcmp(bits + std::size_t{pic.height - 1 - y} * stride,
                       pic.rows.data() + std::size_t{y} * pic.rowBytes, pic.rowBytes) == 0;
    }
    GlobalUnlock(mem);
  }
  if (mem != 0) {
    GlobalFree(mem);
  }
  return ok;
}

void readPicture(benchmark::State& state, Kind kind, Content content, std::uint16_t medium) {
  if (!loaded(state)) {
    return;
  }
  const bench::Case& c = bench::benchCase(kind, content);
  const std::string in = pictFile(kind, content);
  const std::string out = fileFor(kind, content, "-out.dib");
  if (!readMatches(c, in)) {
    state.SkipWithError("the plug-in did not deliver the picture's rows");
    return;
  }
  const std::uint32_t stride = dibStride(c.picture);
  const std::int32_t total = static_cast<std::int32_t>(stride * c.picture.height);
  // The host's block, allocated once as a host keeps its bitmap.
  const HGLOBAL mem =
      medium == fioMediumMemory ? GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(total)) : 0;
  for (auto _ : state) {
    if (medium == fioMediumFile) {
      // A fresh file each time, as a host writes a new one: truncating the
      // last one would add the freeing of its pages and ext4's flush on close.
      state.PauseTiming();
      std::filesystem::remove(out);
      state.ResumeTiming();
    }
    const HFILE file = _lopen(in.c_str(), OF_READ);
    FioImageHeader header{};
    bool ok = file != HFILE_ERROR && gPlugin.readHeader(file, &header, 0) == 1;
    FioImageTarget target{};
    target.totalBytes = total;
    target.medium = medium;
    target.memHandle = mem;
    HFILE dib = HFILE_ERROR;
    if (medium == fioMediumFile) {
      dib = _lcreat(out.c_str(), 0);
      target.fileHandle = dib;
      ok = ok && dib != HFILE_ERROR;
    }
    ok = ok && gPlugin.readImg(file, &target) == 1;
    if (dib != HFILE_ERROR) {
      _lclose(dib);
    }
    if (file != HFILE_ERROR) {
      _lclose(file);
    }
    if (!ok) {
      state.SkipWithError("the plug-in refused the read");
      break;
    }
  }
  if (mem != 0) {
    GlobalFree(mem);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(c.picture.rows.size()));
}

void savePicture(benchmark::State& state, Kind kind, Content content) {
  if (!loaded(state)) {
    return;
  }
  const bench::Case& c = bench::benchCase(kind, content);
  const bench::Picture& pic = c.picture;
  const std::string out = fileFor(kind, content, "-saved.pct");
  const std::uint32_t stride = dibStride(pic);
  const std::size_t total = static_cast<std::size_t>(stride) * pic.height;

  // The DIB as a host holds it: bottom-up rows, each padded to 4 bytes.
  const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total);
  auto* bits = static_cast<std::uint8_t*>(GlobalLock(mem));
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    std::memcpy(bits + static_cast<std::size_t>(pic.height - 1 - y) * stride,
                pic.rows.data() + static_cast<std::size_t>(y) * pic.rowBytes, pic.rowBytes);
  }
  GlobalUnlock(mem);

  HPALETTE palette = 0;
  if (pic.bitsPerPixel != 24) {
    const std::uint32_t entries = pic.bitsPerPixel == 1 ? 2 : 256;
    std::vector<std::uint8_t> raw(sizeof(LOGPALETTE) + entries * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(raw.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(entries);
    // The entries run on past the one the declaration names.
    for (std::uint32_t i = 0; i < entries; ++i) {
      const PALETTEENTRY e{pic.palette[3 * i], pic.palette[3 * i + 1], pic.palette[3 * i + 2], 0};
      std::memcpy(raw.data() + offsetof(LOGPALETTE, palPalEntry) + i * sizeof e, &e, sizeof e);
    }
    palette = CreatePalette(log);
  }

  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(out);
    state.ResumeTiming();
    const HFILE file = _lcreat(out.c_str(), 0);
    FioImageHeader header{};
    header.imageType = pic.bitsPerPixel == 1   ? fioTypeBilevel
                       : pic.bitsPerPixel == 8 ? fioTypeIndexed
                                               : fioTypeDirect;
    header.imageWidth = static_cast<std::int16_t>(pic.width);
    header.imageHeight = static_cast<std::int16_t>(pic.height);
    header.rowStride = static_cast<std::int16_t>(stride);
    header.bitsPerPixel = static_cast<std::int16_t>(pic.bitsPerPixel);
    header.xDpi = 72;
    header.yDpi = 72;
    header.hPalette = palette;
    FioImageTarget source{};
    source.totalBytes = static_cast<std::int32_t>(total);
    source.medium = fioMediumMemory;
    source.memHandle = mem;
    const bool ok = file != HFILE_ERROR &&
                    gPlugin.saveHeader(file, &header, palette != 0, 0) == 1 &&
                    gPlugin.saveImg(file, &source) == 1;
    if (file != HFILE_ERROR) {
      _lclose(file);
    }
    if (!ok) {
      state.SkipWithError("the plug-in refused the save");
      break;
    }
  }
  if (palette != 0) {
    DeleteObject(palette);
  }
  GlobalFree(mem);
  // The plug-in writes what the codec writes for the same rows.
  std::ifstream saved(out, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(saved)),
                                        std::istreambuf_iterator<char>());
  if (bytes != c.pict) {
    state.SkipWithError("the saved PICT differs from the codec's");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(pic.rows.size()));
}

const int kRegistered = [] {
  for (const Kind kind : bench::kKinds) {
    for (const Content content : bench::kContents) {
      const std::string suffix =
          std::string("/") + bench::kindName(kind) + "/" + bench::contentName(content);
      benchmark::RegisterBenchmark(("pluginReadToMemory" + suffix).c_str(), readPicture, kind,
                                   content, fioMediumMemory)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("pluginReadToFile" + suffix).c_str(), readPicture, kind,
                                   content, fioMediumFile)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("pluginSaveFromMemory" + suffix).c_str(), savePicture, kind,
                                   content)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return 0;
}();

} // namespace

int main(int argc, char** argv) {
  const Scratch scratch;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vexlor::unloadPlugin(gPlugin);
  return 0;
}
