// What the interface tests share: the loaded plug-in, host files and memory
// blocks through the Win32-style API, and a small independent PICT writer
// that builds fixtures byte by byte from the published layout.
//
// Everything here uses only the plug-in's exports and the Windows
// operations of plugin/platform/win.h, so the same tests run against
// vexlor32.so on Linux and vexlor32.dll on Windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin/fio.h"
#include "plugin/host/binding.h"

namespace iface {

using Bytes = std::vector<std::uint8_t>;

// The plug-in, loaded once per test program (see pluginPathForHost).
inline const vexlor::FioExports& api() {
  static vexlor::FioExports exports;
  static std::string error;
  static const bool loaded = vexlor::loadPlugin(vexlor::pluginPathForHost(), exports, error);
  if (!loaded) {
    ADD_FAILURE() << error;
  }
  return exports;
}

// ------------------------------------------------------------------ host files

// A file in the temporary directory, removed with the object.
class TempFile {
public:
  TempFile() {
    static int counter = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (std::filesystem::temp_directory_path() /
             ("vexlor_iface_" + std::to_string(stamp) + "_" + std::to_string(++counter) + ".tmp"))
                .string();
    write({});
  }
  explicit TempFile(const Bytes& content) : TempFile() { write(content); }
  ~TempFile() {
    close();
    std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(const Bytes& content) {
    close();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  // The content on disk; an open handle stays open and where it stands.
  Bytes bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The file open for reading and writing, as the host hands it over.
  HFILE handle() {
    if (handle_ == HFILE_ERROR) {
      handle_ = _lopen(path_.c_str(), OF_READWRITE);
    }
    return handle_;
  }
  void close() {
    if (handle_ != HFILE_ERROR) {
      _lclose(handle_);
      handle_ = HFILE_ERROR;
    }
  }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  HFILE handle_ = HFILE_ERROR;
};

// Reads up to n bytes at the handle's current position.
inline Bytes readAt(HFILE file, UINT n) {
  Bytes out(n);
  const UINT got = _lread(file, out.data(), n);
  out.resize(got == static_cast<UINT>(HFILE_ERROR) ? 0 : got);
  return out;
}

// ------------------------------------------------------------------ host memory

// A movable global block owned by the test, as a host's bitmap block.
class HostBlock {
public:
  explicit HostBlock(std::size_t bytes, std::uint8_t fill = 0xA5)
      : handle_(GlobalAlloc(GMEM_MOVEABLE, bytes)), size_(bytes) {
    if (bytes != 0) {
      set(Bytes(bytes, fill));
    }
  }
  ~HostBlock() { GlobalFree(handle_); }
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  HGLOBAL handle() const { return handle_; }
  void set(const Bytes& content) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(handle_));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, content.data(), (std::min)(content.size(), size_));
    GlobalUnlock(handle_);
  }
  Bytes get() const {
    Bytes out(size_);
    auto* p = static_cast<const std::uint8_t*>(GlobalLock(handle_));
    if (p != nullptr) {
      std::memcpy(out.data(), p, size_);
      GlobalUnlock(handle_);
    }
    return out;
  }

private:
  HGLOBAL handle_;
  std::size_t size_;
};

inline FioImageTarget memoryTarget(const HostBlock& block, std::int32_t totalBytes = 0) {
  FioImageTarget t{};
  t.totalBytes = totalBytes;
  t.medium = fioMediumMemory;
  t.memHandle = block.handle();
  t.fileHandle = HFILE_ERROR;
  return t;
}

inline FioImageTarget fileTarget(TempFile& file, std::int32_t totalBytes = 0) {
  FioImageTarget t{};
  t.totalBytes = totalBytes;
  t.medium = fioMediumFile;
  t.fileHandle = file.handle();
  return t;
}

// ------------------------------------------------------------------ palettes

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline HPALETTE makeHostPalette(const std::vector<Rgb>& colours) {
  Bytes record(8 + 4 * colours.size());
  auto* log = reinterpret_cast<LOGPALETTE*>(record.data());
  log->palVersion = 0x300;
  log->palNumEntries = static_cast<WORD>(colours.size());
  auto* entries = reinterpret_cast<PALETTEENTRY*>(record.data() + offsetof(LOGPALETTE, palPalEntry));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    entries[i] = PALETTEENTRY{colours[i].r, colours[i].g, colours[i].b, 0};
  }
  return CreatePalette(log);
}

inline std::vector<Rgb> paletteColours(HPALETTE palette) {
  const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
  std::vector<PALETTEENTRY> entries(n);
  const UINT got = n == 0 ? 0 : GetPaletteEntries(palette, 0, n, entries.data());
  std::vector<Rgb> out;
  for (UINT i = 0; i < got; ++i) {
    out.push_back(Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
  }
  return out;
}

// A palette of distinct colours, entry i = (i, 255 - i, 7i mod 256).
inline std::vector<Rgb> rampColours(std::size_t n) {
  std::vector<Rgb> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                      static_cast<std::uint8_t>(7 * i)});
  }
  return out;
}

// ------------------------------------------------------------------ pictures

enum class Kind { bilevel = 1, indexed = 2, direct = 3 };

inline int bitsOf(Kind kind) {
  return kind == Kind::bilevel ? 1 : kind == Kind::indexed ? 8 : 24;
}
inline std::int16_t hostTypeOf(Kind kind) {
  return kind == Kind::bilevel ? fioTypeBilevel : kind == Kind::indexed ? fioTypeIndexed : fioTypeDirect;
}
// Bytes of a picture row: 1 bit per pixel rounded up to bytes, 1 or 3 bytes per pixel.
inline std::size_t pictRowBytes(Kind kind, int width) {
  return kind == Kind::bilevel ? (static_cast<std::size_t>(width) + 7) / 8
                               : static_cast<std::size_t>(width) * (kind == Kind::direct ? 3 : 1);
}
// Bytes of a DIB row: bits rounded up to 32.
inline std::size_t dibStride(Kind kind, int width) {
  return (static_cast<std::size_t>(bitsOf(kind)) * static_cast<std::size_t>(width) + 31) / 32 * 4;
}

// A picture as the host sees it: rows top first, each pictRowBytes long, in
// the host's byte order (blue-green-red for direct colour).
struct Picture {
  Kind kind = Kind::indexed;
  int width = 0;
  int height = 0;
  int dpi = 72;
  std::vector<Rgb> colours; // indexed: 256 entries; empty for the others
  Bytes rows;

  std::size_t rowBytes() const { return pictRowBytes(kind, width); }
  const std::uint8_t* row(int n) const { return rows.data() + static_cast<std::size_t>(n) * rowBytes(); }
};

// Deterministic, incompressible-enough content for every kind.
inline Picture makePicture(Kind kind, int width, int height, std::uint32_t seed = 1) {
  Picture p;
  p.kind = kind;
  p.width = width;
  p.height = height;
  if (kind == Kind::indexed) {
    p.colours = rampColours(256);
  }
  p.rows.resize(p.rowBytes() * static_cast<std::size_t>(height));
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < p.rows.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Runs now and then, so packed rows hold both packet kinds.
    p.rows[i] = (i / 5) % 3 == 0 ? static_cast<std::uint8_t>(i / 15) : static_cast<std::uint8_t>(x >> 24);
  }
  if (kind == Kind::bilevel && width % 8 != 0) {
    // The bits past the width are no pixel; keep them 0 as a DIB does.
    const auto keep = static_cast<std::uint8_t>(0xFF << (8 - width % 8));
    for (int r = 0; r < height; ++r) {
      p.rows[static_cast<std::size_t>(r + 1) * p.rowBytes() - 1] &= keep;
    }
  }
  return p;
}

// The host's bottom-up bitmap of a picture, each row padded with zeros to
// its DIB stride, behind offset bytes of fill.
inline Bytes dibOf(const Picture& p, std::size_t offset = 0, std::uint8_t fill = 0xA5) {
  const std::size_t stride = dibStride(p.kind, p.width);
  Bytes out(offset + stride * static_cast<std::size_t>(p.height), 0);
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(offset), fill);
  for (int n = 0; n < p.height; ++n) {
    std::memcpy(out.data() + offset + stride * static_cast<std::size_t>(p.height - 1 - n), p.row(n),
                p.rowBytes());
  }
  return out;
}

class PictWriter {
public:
  void u8(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  // Every rectangle of the picture: its size h by w, its top left corner
  // at (-originY, -originX).
  void rect(int h, int w) {
    u16(static_cast<unsigned>(-originY) & 0xFFFF);
    u16(static_cast<unsigned>(-originX) & 0xFFFF);
    u16(static_cast<unsigned>(h - originY) & 0xFFFF);
    u16(static_cast<unsigned>(w - originX) & 0xFFFF);
  }
  int originX = 0;
  int originY = 0;
  void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
  Bytes out;
};

// Options of a fixture: a stored row longer than the pixels need, a cut.
struct PictOptions {
  std::size_t storedRowBytes = 0; // 0: the picture's own row length
  std::size_t truncateTo = 0;     // 0: the whole picture
  int originX = 0;                // rectangles start at (-originY, -originX)
  int originY = 0;
  std::uint8_t storedFill = 0xEE; // stored bytes beyond the host's row
  unsigned tableEntries = 256;    // indexed: entries of the colour table
};

// The picture as a PICT file, laid out as this format's writer lays it out:
// the same header, BitsRect rows of 8 bytes or less unpacked, other rows
// packed as literal PackBits packets. Direct-colour rows are stored as red,
// green and blue planes; the host's rows are blue-green-red.
inline Bytes pictFile(const Picture& p, const PictOptions& options = {}) {
  const std::size_t hostRow = p.rowBytes();
  const std::size_t rowBytes = options.storedRowBytes != 0 ? options.storedRowBytes : hostRow;
  const auto h = static_cast<unsigned>(p.height);
  const std::uint32_t res = static_cast<std::uint32_t>(p.dpi) << 16;
  const unsigned dpi = static_cast<unsigned>(p.dpi);
  PictWriter o;
  o.originX = options.originX;
  o.originY = options.originY;
  o.zeros(512);
  o.u16(0);
  o.u16(0);
  o.u16(0);
  o.u16((h * 72 / dpi) & 0xFFFF);
  const std::size_t across = p.kind == Kind::bilevel ? rowBytes * 8 : p.kind == Kind::direct ? rowBytes / 3 : rowBytes;
  o.u16(static_cast<unsigned>(across * 72 / dpi) & 0xFFFF);
  o.u16(0x0011);
  o.u16(0x02FF);
  o.u16(0x0C00);
  o.u16(0xFFFE);
  o.u16(0);
  o.u32(res);
  o.u32(res);
  o.rect(p.height, p.width);
  o.u32(0);
  o.u16(0x0001);
  o.u16(10);
  o.rect(p.height, p.width);
  const bool packed = p.kind == Kind::direct || rowBytes >= 8;
  if (p.kind == Kind::direct) {
    o.u16(0x009A);
    o.u32(0x000000FF);
  } else {
    o.u16(packed ? 0x0098 : 0x0090);
  }
  if (p.kind == Kind::bilevel) {
    o.u16(static_cast<unsigned>(rowBytes));
    o.rect(p.height, p.width);
    o.rect(p.height, p.width);
    o.rect(p.height, p.width);
    o.u16(0);
  } else {
    const bool direct = p.kind == Kind::direct;
    o.u16(static_cast<unsigned>(direct ? rowBytes / 3 * 4 : rowBytes) | 0x8000);
    o.rect(p.height, p.width);
    o.u16(0);
    o.u16(direct ? 4 : 0);
    o.u32(0);
    o.u32(res);
    o.u32(res);
    o.u16(direct ? 16 : 0);
    o.u16(direct ? 32 : 8);
    o.u16(direct ? 3 : 1);
    o.u16(8);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    if (!direct) {
      o.u32(40);
      o.u16(0);
      o.u16(options.tableEntries - 1);
      for (unsigned i = 0; i < options.tableEntries; ++i) {
        const Rgb c = i < p.colours.size() ? p.colours[i] : Rgb{0, 0, 0};
        o.u16(i);
        o.u16(c.r * 257u);
        o.u16(c.g * 257u);
        o.u16(c.b * 257u);
      }
    }
    o.rect(p.height, p.width);
    o.rect(p.height, p.width);
    o.u16(direct ? 0x0040 : 0);
  }
  for (int n = 0; n < p.height; ++n) {
    Bytes row(rowBytes, options.storedFill);
    const std::uint8_t* src = p.row(n);
    if (p.kind == Kind::direct) {
      const std::size_t pw = static_cast<std::size_t>(p.width);
      for (std::size_t x = 0; x < pw; ++x) {
        row[x] = src[3 * x + 2];
        row[pw + x] = src[3 * x + 1];
        row[2 * pw + x] = src[3 * x];
      }
    } else {
      std::memcpy(row.data(), src, (std::min)(hostRow, rowBytes));
    }
    if (!packed) {
      o.out.insert(o.out.end(), row.begin(), row.end());
      continue;
    }
    Bytes data;
    for (std::size_t at = 0; at < row.size(); at += 128) {
      const std::size_t n128 = (std::min<std::size_t>)(128, row.size() - at);
      data.push_back(static_cast<std::uint8_t>(n128 - 1));
      data.insert(data.end(), row.begin() + static_cast<std::ptrdiff_t>(at),
                  row.begin() + static_cast<std::ptrdiff_t>(at + n128));
    }
    if (rowBytes > 250) {
      o.u16(static_cast<unsigned>(data.size()));
    } else {
      o.u8(static_cast<unsigned>(data.size()));
    }
    o.out.insert(o.out.end(), data.begin(), data.end());
  }
  if ((o.out.size() - 512) % 2 != 0) {
    o.u8(0);
  }
  o.u16(0x00FF);
  if (options.truncateTo != 0 && options.truncateTo < o.out.size()) {
    o.out.resize(options.truncateTo);
  }
  return o.out;
}

// Offset of the first row in the pictures this format writes.
inline std::size_t pictHeaderBytes(Kind kind) {
  return kind == Kind::bilevel ? 594 : kind == Kind::indexed ? 2686 : 634;
}

// ------------------------------------------------------------------ the waiting callback

// Every call the plug-in makes of the waiting callback, and the answer to
// give to the call at a row (stop when current equals stopAt, on a step).
struct WaitLog {
  struct Call {
    std::int32_t first, last, current;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  std::int32_t stopAt = -1;
  bool stopOnFirstCall = false;
  std::size_t stopAtCall = 0; // 1 on: stop at the call of this number, whatever its row
};

inline WaitLog& waitLog() {
  static WaitLog log;
  return log;
}

inline std::int32_t PICT_STDCALL recordingCallback(std::int32_t first, std::int32_t last,
                                                   std::int32_t current) {
  WaitLog& log = waitLog();
  const bool firstCall = log.calls.empty();
  log.calls.push_back({first, last, current});
  if (firstCall && log.stopOnFirstCall) {
    return 1;
  }
  return current == log.stopAt || log.calls.size() == log.stopAtCall ? 1 : 0;
}

// Removes every message posted to this thread and answers the WM_CHAR
// character codes among them.
inline std::vector<WPARAM> drainChars() {
  std::vector<WPARAM> chars;
  MSG msg;
  while (PeekMessageA(&msg, HWND{}, 0, 0, PM_REMOVE) != 0) {
    if (msg.message == WM_CHAR) {
      chars.push_back(msg.wParam);
    }
  }
  return chars;
}

// ------------------------------------------------------------------ the fixture

class PluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(api().readHeader, nullptr) << "plug-in not loaded";
    api().setWaitingCallback(nullptr);
    waitLog() = WaitLog{};
    drainChars();
    endAnyRun();
  }

  // Leaves the module with no run open: a palette read releases whatever
  // an earlier run kept, and on a file that is no picture keeps nothing.
  static void endAnyRun() {
    TempFile empty;
    EXPECT_EQ(api().readPalette(empty.handle()), HPALETTE{});
  }

  // A header record as a host fills it for saving.
  static FioImageHeader saveHeaderOf(const Picture& p) {
    FioImageHeader h{};
    h.imageType = hostTypeOf(p.kind);
    h.imageWidth = static_cast<std::int16_t>(p.width);
    h.imageHeight = static_cast<std::int16_t>(p.height);
    h.rowStride = static_cast<std::int16_t>(dibStride(p.kind, p.width));
    h.bitsPerPixel = static_cast<std::int16_t>(bitsOf(p.kind));
    h.xDpi = static_cast<std::int16_t>(p.dpi);
    h.yDpi = static_cast<std::int16_t>(p.dpi);
    return h;
  }

  // The host palette a picture is saved with: its colours, or white and
  // black for a bilevel picture; none for direct colour.
  static HPALETTE hostPaletteOf(const Picture& p) {
    if (p.kind == Kind::indexed) {
      return makeHostPalette(p.colours);
    }
    if (p.kind == Kind::bilevel) {
      return makeHostPalette({{255, 255, 255}, {0, 0, 0}});
    }
    return HPALETTE{};
  }

  // The save header call as a host makes it: the picture's header and its
  // palette (deleted again once the call has copied it); answers the call.
  static std::int32_t openSave(HFILE out, const Picture& p) {
    FioImageHeader header = saveHeaderOf(p);
    header.hPalette = hostPaletteOf(p);
    const std::int32_t opened = api().saveHeader(out, &header, 1, 0);
    if (header.hPalette != HPALETTE{}) {
      DeleteObject(header.hPalette);
    }
    return opened;
  }

  // Reads a PICT file's pixels through the exports into a memory block
  // first filled with fill; answers the block and the image call's result.
  static Bytes readIntoMemory(const Bytes& pict, std::uint8_t fill, std::int32_t& result) {
    TempFile file(pict);
    FioImageHeader header{};
    result = api().readHeader(file.handle(), &header, 0);
    if (result != 1) {
      return {};
    }
    HostBlock block(static_cast<std::size_t>(header.rowStride) * static_cast<std::size_t>(header.imageHeight),
                    fill);
    FioImageTarget target = memoryTarget(block);
    result = api().readImg(file.handle(), &target);
    return block.get();
  }

  // The picture as the plug-in saves it from a memory block: rows packed as
  // tightly as PackBits packs them, where pictFile stores literals only.
  static Bytes pluginPict(const Picture& p) {
    TempFile out;
    EXPECT_EQ(openSave(out.handle(), p), 1);
    const Bytes bitmap = dibOf(p);
    HostBlock block(bitmap.size());
    block.set(bitmap);
    FioImageTarget source = memoryTarget(block);
    EXPECT_EQ(api().saveImg(out.handle(), &source), 1);
    out.close();
    return out.bytes();
  }
};

} // namespace iface
