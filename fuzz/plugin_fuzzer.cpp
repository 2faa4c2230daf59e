// The plug-in's read exports on any file, as a host calls them: the palette
// alone; the header, then the pixels into a memory block of exactly the size
// the header gives; the header again, then the pixels into a file behind a
// DIB offset. After each, nothing of the plug-in's may still be allocated or
// locked, no palette may be left but the ones handed to the host, and no
// file but the host's may be open. While the plug-in runs, the global memory
// it holds at once must stay within a small multiple of the rows the header
// describes, whatever width and height it claims (for a QuickTime JPEG,
// libjpeg's buffers for the size it claims, whose coefficient buffers are
// capped); a composed picture, within its frame's canvas and what its data
// justifies, whatever its records' descriptions claim.
//
// Input: the PICT file, as it stands.
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/alloc_meter.h"
#include "fuzz/fuzz_support.h"
#include "jpeg/jpeg_decoder.h"
#include "pict/header_reader.h"
#include "plugin/fio.h"
#include "plugin/platform/layer_control.h"

namespace {

// The host's files live in one private folder for the whole process.
struct Folder {
  std::string path;
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vexlor_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Folder() {
    std::remove((path + "/in.pct").c_str());
    std::remove((path + "/out.dib").c_str());
    rmdir(path.c_str());
  }
};

const Folder& folder() {
  static Folder f;
  return f;
}

HFILE createFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const HFILE f = _lcreat((folder().path + "/" + name).c_str(), 0);
  FUZZ_CHECK(f != HFILE_ERROR);
  if (size != 0) {
    FUZZ_CHECK(_lwrite(f, reinterpret_cast<const char*>(data), static_cast<UINT>(size)) == size);
  }
  _llseek(f, 0, 0);
  return f;
}

// What the host holds besides the plug-in, taken before a call.
struct Baseline {
  int blocks = winlayer::blocksAllocated();
  int locked = winlayer::blocksLocked();
  int palettes = winlayer::palettesAlive();
  int files = winlayer::filesOpen();

  void expectClean() const {
    FUZZ_CHECK(winlayer::blocksAllocated() == blocks);
    FUZZ_CHECK(winlayer::blocksLocked() == locked);
    FUZZ_CHECK(winlayer::palettesAlive() == palettes);
    FUZZ_CHECK(winlayer::filesOpen() == files);
  }
};

// Whether the file may hold a QuickTime record of a codec read through a
// library of its own (JPEG, PNG, TIFF): whether its cType is anywhere in
// the file.
bool mayHoldLibraryRecord(const std::uint8_t* data, std::size_t size) {
  static constexpr char kTypes[][5] = {"jpeg", "png ", "tiff"};
  for (std::size_t i = 0; i + 4 <= size; ++i) {
    for (const char* type : kTypes) {
      if (std::memcmp(data + i, type, 4) == 0) {
        return true;
      }
    }
  }
  return false;
}

// What reading may hold at once for the picture the header claims, by our
// own reader: the bound of its row length, or, for a QuickTime JPEG, of its
// width and height, or for a composed picture of its frame and file. A
// header the reader refuses gets the bound of a row of 0.
std::size_t claimedBound(const std::uint8_t* data, std::size_t size) {
  std::uint8_t planes[768];
  PictImageInfo info{};
  info.redPlane = planes;
  info.greenPlane = planes + 256;
  info.bluePlane = planes + 512;
  std::uint32_t headerBytes = 0;
  const std::uint32_t n = size < pict::kHeaderReadBytes ? static_cast<std::uint32_t>(size) : pict::kHeaderReadBytes;
  const PictStatus status = pictParseHeader(data, n, &info, &headerBytes);
  if (status == pictErrHdrDamaged && n == pict::kHeaderReadBytes) {
    // A header longer than the first read is walked: the picture may be
    // composed on a canvas of the largest frame a picture can have.
    return vexlor::meter::composedReadBound(0x7FFF, 0x7FFF, size, mayHoldLibraryRecord(data, size),
                                            VEXLOR_JPEG_MAX_BUFFERED_BYTES);
  }
  if (status != pictOk) {
    return vexlor::meter::readBound(0);
  }
  if (info.walk != 0) {
    return vexlor::meter::composedReadBound(static_cast<std::uint32_t>(info.width),
                                            static_cast<std::uint32_t>(info.height), size,
                                            mayHoldLibraryRecord(data, size), VEXLOR_JPEG_MAX_BUFFERED_BYTES);
  }
  if (info.kind == pictKindQuickTimeJpeg) {
    return vexlor::meter::jpegReadBound(static_cast<std::uint32_t>(info.width),
                                        static_cast<std::uint32_t>(info.height),
                                        VEXLOR_JPEG_MAX_BUFFERED_BYTES);
  }
  return vexlor::meter::readBound(info.rowBytes);
}

// Ends a metered call. `released`: the call ends its run, so nothing it
// allocated may still be held.
void expectWithinBound(std::size_t bound, bool released) {
  vexlor::meter::stop();
  FUZZ_CHECK(vexlor::meter::peakBytes() <= bound);
  FUZZ_CHECK(!released || vexlor::meter::heldBytes() == 0);
}

void deletePalette(HPALETTE palette) {
  if (palette != 0) {
    DeleteObject(palette);
  }
}

// The bitmap a host allocates from the header: rowStride by imageHeight, as
// the unsigned 16-bit values the plug-in itself works with.
std::size_t bitmapBytes(const FioImageHeader& h) {
  return std::size_t{static_cast<std::uint16_t>(h.rowStride)} *
         std::size_t{static_cast<std::uint16_t>(h.imageHeight)};
}

// Memory targets larger than this go to a file instead, to keep each input
// cheap; the plug-in places rows by the same arithmetic in both.
constexpr std::size_t kMaxMemoryTarget = std::size_t{4} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t bound = claimedBound(data, size);
  const HFILE pict = createFile("in.pct", data, size);

  // 1. The palette alone.
  {
    const Baseline before;
    vexlor::meter::start();
    const HPALETTE palette = fioReadPalette(pict);
    expectWithinBound(bound, true);
    if (palette != 0) {
      const UINT entries = GetPaletteEntries(palette, 0, 0, nullptr);
      FUZZ_CHECK(entries == 2 || entries == 256);
    }
    deletePalette(palette);
    before.expectClean();
  }

  // 2. Header, then the pixels into memory.
  {
    const Baseline before;
    FioImageHeader header{};
    vexlor::meter::start();
    const std::int32_t ok = fioReadHeader(pict, &header, 1);
    expectWithinBound(bound, ok == 0);
    if (ok != 0) {
      FUZZ_CHECK(header.formatCode == 6);
      FUZZ_CHECK((header.imageType == fioTypeBilevel && header.bitsPerPixel == 1) ||
                 (header.imageType == fioTypeIndexed && header.bitsPerPixel == 8) ||
                 (header.imageType == fioTypeDirect && header.bitsPerPixel == 24));
      deletePalette(header.hPalette);
      const std::size_t bytes = bitmapBytes(header);
      FioImageTarget target{};
      HGLOBAL block = 0;
      HFILE file = HFILE_ERROR;
      if (bytes <= kMaxMemoryTarget) {
        block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        FUZZ_CHECK(block != 0 || bytes == 0);
        target.medium = fioMediumMemory;
        target.memHandle = block;
        target.totalBytes = static_cast<std::int32_t>(bytes);
      } else {
        file = createFile("out.dib", nullptr, 0);
        target.medium = fioMediumFile;
        target.fileHandle = file;
      }
      vexlor::meter::resume();
      fioReadImg(pict, &target);
      expectWithinBound(bound, true);
      if (block != 0) {
        FUZZ_CHECK(winlayer::lockCount(block) == 0);
        GlobalFree(block);
      }
      if (file != HFILE_ERROR) {
        _lclose(file);
      }
    }
    before.expectClean();
  }

  // 3. Header, then the pixels into a file behind the offset of a DIB's
  // headers, with the progress calls a file target makes.
  {
    const Baseline before;
    FioImageHeader header{};
    vexlor::meter::start();
    const std::int32_t ok = fioReadHeader(pict, &header, 0);
    expectWithinBound(bound, ok == 0);
    if (ok != 0) {
      const HFILE file = createFile("out.dib", nullptr, 0);
      FioImageTarget target{};
      target.medium = fioMediumFile;
      target.fileHandle = file;
      vexlor::meter::resume();
      fioReadDIBImg(pict, &target, 54);
      expectWithinBound(bound, true);
      _lclose(file);
    }
    before.expectClean();
  }

  _lclose(pict);
  // Whatever was posted (an Escape after a stop) is the host's to take.
  MSG msg;
  while (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE) != 0) {
  }
  return 0;
}
