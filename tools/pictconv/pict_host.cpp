#include "tools/pictconv/pict_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "codecs/registry.h"
#include "pict/walker.h"
#include "tools/pictconv/container.h"
#include "tools/pictconv/progress.h"

namespace pictconv {
namespace {

constexpr std::size_t kPreambleBytes = 512;
constexpr std::size_t kBareVersionAt = 10;
// 512 + 10 = 522. The four opcode bytes read from there end at 526, which is why kPictLayoutBytes
// has that value.
constexpr std::size_t kVersionAt = kPreambleBytes + kBareVersionAt;
// A refused picture is read whole to tell why; a larger file is only
// said to be refused.
constexpr std::uint64_t kMaxExplainedBytes = std::uint64_t{64} << 20;
constexpr const char *kNotRead = "not a PICT picture the plug-in reads";
// The DIB variants carry the pixel array's offset in the low 15 bits of
// their offset argument (16 bits, signed).
constexpr std::uint64_t kMaxDibOffset = 0x7FFF;

// Version 2 is recognised by four bytes, 00 11 02 FF, version 1 by the two bytes 11 01. The size
// test comes first so that a head ending two or three bytes after at can still match version 1
// without a read past its end.
bool versionOpcodeAt(std::span<const std::uint8_t> head, std::size_t at) {
  if (head.size() < at + 4) {
    return head.size() >= at + 2 && head[at] == 0x11 && head[at + 1] == 0x01;
  }
  const bool version2 =
      head[at] == 0x00 && head[at + 1] == 0x11 && head[at + 2] == 0x02 && head[at + 3] == 0xFF;
  const bool version1 = head[at] == 0x11 && head[at + 1] == 0x01;
  return version2 || version1;
}

// The plug-in divides by the resolution when it lays out the picture frame:
// an unknown one (0, as some PICT writers leave it) is taken as 72 dpi.
std::int16_t headerDpi(int dpi) {
  // The upper clamp keeps the cast from wrapping: 40000 becomes 32767 instead of a negative
  // resolution.
  return std::int16_t(dpi <= 0 ? kDefaultDpi : std::min(dpi, kMaxSide));
}


// The file at path, when it holds at most kMaxExplainedBytes.
bool readForExplaining(const std::string &path, std::vector<std::uint8_t> &bytes) {
  std::error_code ec;
  // The size is checked before anything is allocated, and the error_code form reports a missing
  // file without throwing.
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxExplainedBytes) {
    return false;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  bytes.resize(std::size_t(size));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // Keeps only the bytes that arrived, should the file have shrunk since its size was taken.
  bytes.resize(got);
  return !failed;
}

// Whether a walk that stopped, damaged, at byte at of stream stopped for
// want of bytes: with zeros behind the stream (no-operation opcodes in both
// versions, empty rows), a picture cut short reads on past the cut, where
// one damaged within stops at the same place again.
bool hasEndOpcode(std::span<const std::uint8_t> bytes);

bool endsEarly(std::span<const std::uint8_t> stream) {
  // A length that overshoots a whole file reads on into zeros as well: but
  // a whole file still ends with its end opcode.
  if (hasEndOpcode(stream)) {
    return false;
  }
  constexpr std::size_t kPadding = 256 * 1024;
  std::vector<std::uint8_t> padded(stream.begin(), stream.end());
  padded.resize(padded.size() + kPadding, 0);
  const PictRefusal again = pictExplainRefusal(padded.data(), padded.size(), qtCodecRead);
  return again.status != pictErrHdrDamaged || again.at >= stream.size();
}

// The end opcode (0x00FF, or 0xFF in version 1) as the last byte but for
// zeros of padding.
bool hasEndOpcode(std::span<const std::uint8_t> bytes) {
  const auto last =
      std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
  return last != bytes.rend() && *last == 0xFF;
}

// Closes an HFILE on every path.
class FileHandle {
public:
  // Takes ownership of the handle. HFILE_ERROR is accepted and stands for nothing open, so the
  // result of an open call can be passed straight in and tested with valid().
  explicit FileHandle(HFILE file) : file_(file) {}
  FileHandle(const FileHandle &) = delete;
  FileHandle &operator=(const FileHandle &) = delete;
  ~FileHandle() { close(); }
  HFILE get() const { return file_; }
  bool valid() const { return file_ != HFILE_ERROR; }
  // Lets a caller see a failed close, which the destructor would swallow. The handle is forgotten
  // even when closing fails, so the destructor does not close it a second time; closing again
  // returns true.
  bool close() {
    if (file_ == HFILE_ERROR) {
      return true;
    }
    const bool closed = _lclose(file_) != HFILE_ERROR;
    file_ = HFILE_ERROR;
    return closed;
  }

private:
  HFILE file_;
};

// Opens an output file for writing from its start. The file is normally the
// empty temporary file the conversion made; it is opened as it stands, not
// created again: _lcreat truncates an existing file, and on ext4 a truncated
// file is written back to disk when it is closed (the file system's guard
// for files rewritten in place), which for a 36 MB output costs several
// milliseconds that a new file, or cp's, does not. A file that is missing or
// not empty is created afresh as before.
HFILE openOutput(const std::string &path) {
  const HFILE file = _lopen(path.c_str(), OF_READWRITE);
  if (file != HFILE_ERROR) {
    // Seeking to the end returns the file's length. Zero means the file is empty and the position
    // is also its start, so the handle can be used at once; a failed seek (-1) goes the same way
    // as a file with content.
    if (_llseek(file, 0, 2) == 0) {
      return file;
    }
    _lclose(file);
  }
  return _lcreat(path.c_str(), 0);
}

// Owns a moveable global block. Its bytes have an address only between GlobalLock and
// GlobalUnlock, and the handle is what crosses to the plug-in. get() is null when the allocation
// failed, so it must be tested before use.
class GlobalBlock {
public:
  explicit GlobalBlock(std::size_t bytes)
      : handle_(GlobalAlloc(GMEM_MOVEABLE, bytes)), bytes_(bytes) {}
  GlobalBlock(const GlobalBlock &) = delete;
  GlobalBlock &operator=(const GlobalBlock &) = delete;
  ~GlobalBlock() {
    if (handle_) {
      GlobalFree(handle_);
    }
  }
  HGLOBAL get() const { return handle_; }
  std::size_t size() const { return bytes_; }

private:
  HGLOBAL handle_;
  std::size_t bytes_;
};

// Owns a GDI palette. get() is null both for an empty colour list and for a failed creation, so a
// caller that passed colours must test it to tell the two apart.
class Palette {
public:
  // A GDI palette of the given colours; no palette for none.
  explicit Palette(std::span<const Rgb> colours) {
    if (colours.empty()) {
      return;
    }
    // LOGPALETTE declares a single entry, so the size is counted from where the entries begin: 256
    // colours take 4 + 256 * 4 = 1028 bytes.
    const std::size_t bytes =
        offsetof(LOGPALETTE, palPalEntry) + colours.size() * sizeof(PALETTEENTRY);
    void *raw = std::calloc(1, std::max(bytes, sizeof(LOGPALETTE)));
    if (raw == nullptr) {
      return;
    }
    auto *logical = static_cast<LOGPALETTE *>(raw);
    // The version number Windows expects in every LOGPALETTE.
    logical->palVersion = 0x300;
    logical->palNumEntries = WORD(colours.size());
    PALETTEENTRY *entries = logical->palPalEntry;
    for (std::size_t i = 0; i < colours.size(); ++i) {
      entries[i] = PALETTEENTRY{colours[i].r, colours[i].g, colours[i].b, 0};
    }
    handle_ = CreatePalette(logical);
    // CreatePalette makes its own copy of the entries, so the record can go whether or not the
    // call succeeded.
    std::free(raw);
  }
  Palette(const Palette &) = delete;
  Palette &operator=(const Palette &) = delete;
  ~Palette() {
    if (handle_) {
      DeleteObject(handle_);
    }
  }
  HPALETTE get() const { return handle_; }

private:
  HPALETTE handle_{};
};

// Depths other than 1 and 8 count as direct colour, which has no palette.
std::int16_t imageTypeFor(int bitsPerPixel) {
  switch (bitsPerPixel) {
  case 1:
    return fioTypeBilevel;
  case 8:
    return fioTypeIndexed;
  default:
    return fioTypeDirect;
  }
}

// The save header of a bitmap held in memory (Dib) or in a BMP file
// (BmpInfo); both name the fields alike. The sides and stride have passed
// checkPictLimits.
template <typename Bitmap> FioImageHeader saveHeaderFor(const Bitmap &bitmap) {
  // Fields not set below stay zero; hPalette is filled in later by saveRun.
  FioImageHeader header{};
  header.imageType = imageTypeFor(bitmap.bitsPerPixel);
  // The 16-bit fields are why the limits must be checked first: 32767 fits, 32768 would turn into
  // -32768.
  header.imageWidth = std::int16_t(bitmap.width);
  header.imageHeight = std::int16_t(bitmap.height);
  header.rowStride = std::int16_t(bitmap.stride);
  header.bitsPerPixel = std::int16_t(bitmap.bitsPerPixel);
  header.xDpi = headerDpi(bitmap.xDpi);
  header.yDpi = headerDpi(bitmap.yDpi);
  return header;
}

Status checkPictLimits(int width, int height, std::uint64_t stride) {
  // The stride often sets the real limit. At 24 bits a row of 10921 pixels takes 32763 bytes,
  // padded to 32764, and passes; 10922 pixels take 32766, padded to 32768, and are refused
  // although the width is far below 32767.
  if (width > kMaxSide || height > kMaxSide || stride > std::uint64_t(kMaxSide)) {
    return Status::failure("header",
                           std::to_string(width) + " x " + std::to_string(height) +
                               " is larger than a PICT holds (the plug-in's header record "
                               "carries sides and row strides of at most 32767)");
  }
  return {};
}

// Runs fioSaveHeader and one image call on a fresh output file; the image
// call is given the output file and the descriptor.
template <typename ImageCall>
Status saveRun(const vexlor::FioExports &fio, FioImageHeader &header, HPALETTE palette,
               const std::string &pictPath, const Watching &watch, ImageCall imageCall) {
  FileHandle out(openOutput(pictPath));
  if (!out.valid()) {
    return Status::failure("output", "cannot create " + pictPath);
  }
  header.hPalette = palette;
  if (fio.saveHeader(out.get(), &header, palette ? 1 : 0, 0) == 0) {
    return Status::failure("header", "the plug-in refused the header of a " +
                                         std::to_string(header.imageWidth) + " x " +
                                         std::to_string(header.imageHeight) + " " +
                                         kindName(header.bitsPerPixel) + " picture");
  }
  watchTransfer(fio.setWaitingCallback, watch.label, watch.show);
  const bool saved = imageCall(out.get()) != 0;
  endWatch();
  if (!out.close() && saved) {
    return Status::failure("output", "cannot close " + pictPath);
  }
  if (interrupted()) {
    return Status::stop();
  }
  if (!saved) {
    // As for reading: a failed write of the file looks like any failure.
    if (const std::optional<std::string> why = writeRefusal(pictPath, 65536)) {
      return Status::failure("output", "cannot write: " + *why);
    }
    return Status::failure("pixels", "the plug-in could not write the picture's rows");
  }
  return {};
}

} // namespace

// The position behind a preamble is tried first, so bytes that match at both offsets count as
// having one. A head too short to reach offset 522 can still be recognised as bare.
PictLayout pictLayout(std::span<const std::uint8_t> head) {
  if (versionOpcodeAt(head, kVersionAt)) {
    return PictLayout::preamble;
  }
  if (versionOpcodeAt(head, kBareVersionAt)) {
    return PictLayout::bare;
  }
  return PictLayout::unknown;
}

std::string pictRefusalText(std::span<const std::uint8_t> bytes, bool noPreamble) {
  // The header reader and the walk want the preamble in front.
  std::vector<std::uint8_t> stream(noPreamble ? kPreambleBytes : 0, 0);
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  // Bytes that do not begin as a PICT does are no PICT at all, whatever the
  // reader made of them.
  if (pictLayout(stream) != PictLayout::preamble) {
    return kNotRead;
  }
  const PictRefusal refusal = pictExplainRefusal(stream.data(), stream.size(), qtCodecRead);
  switch (refusal.status) {
  case pictErrHdrVersion:
    return "it is of a PICT version other than 1 and 2";
  case pictErrHdrFormat:
    return "its version 2 header opcode is missing";
  case pictErrCmpSize:
    return "its component size does not fit its pixel size";
  case pictErrPixelOp:
    return "no bitmap or pixel map stands where one must be";
  case pictErrHdrDamaged:
    if (endsEarly(stream)) {
      const std::uint64_t shown = noPreamble ? kPreambleBytes : 0;
      std::string text = "the file ends early, at byte " + std::to_string(stream.size() - shown);
      if (refusal.at >= kPreambleBytes) {
        text += ", in the middle of what begins at byte " + std::to_string(refusal.at - shown);
      }
      return text;
    }
    // The walk stops in the picture, past the preamble; short of it, it
    // never got under way.
    if (refusal.at < kPreambleBytes) {
      return "the header is damaged";
    }
    return "the header is damaged at byte " +
           std::to_string(refusal.at - (noPreamble ? kPreambleBytes : 0));
  case pictErrText:
    return "text is drawn in it";
  case pictErrQuickTime:
    return "its picture is uncompressed QuickTime, which is not read";
  case pictErrPixelForm:
    return "its pixels are stored in a form that is not read";
  case pictErrQuickTimeCodec:
    return "QuickTime codec " + fourCharCodeText(refusal.codec) + " is not read";
  case pictErrCanvasSize:
    return "it would take more than 256 MiB to compose";
  default:
    return kNotRead;
  }
}

// The body runs before the members are destroyed, so a handle on the temporary copy is closed
// before copy_ goes.
PictInput::~PictInput() {
  if (file_ != HFILE_ERROR) {
    _lclose(file_);
  }
}

// head must be the start of the same file, as it alone decides whether a copy is made. Pictures of
// unknown layout are opened as they stand, which leaves the refusal to the plug-in.
Status PictInput::open(const std::string &path, std::span<const std::uint8_t> head) {
  path_ = path;
  std::string source = path;
  if (pictLayout(head) == PictLayout::bare) {
    std::string error;
    if (!copy_.createInTempDir(error)) {
      return Status::failure("input", error);
    }
    std::FILE *in = std::fopen(path.c_str(), "rb");
    std::FILE *out = std::fopen(copy_.path().c_str(), "wb");
    // Both opens are judged together, but each stream is closed on its own below, so one that did
    // open is not leaked when the other failed.
    bool copied = in != nullptr && out != nullptr;
    if (copied) {
      const std::vector<char> zeros(kPreambleBytes, 0);
      copied = std::fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
      std::vector<char> buffer(65536);
      while (copied) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // fread returns 0 at the end of the file and on an error alike; ferror tells a finished
        // copy from a broken one.
        if (got == 0) {
          copied = std::ferror(in) == 0;
          break;
        }
        copied = std::fwrite(buffer.data(), 1, got, out) == got;
      }
    }
    if (in != nullptr) {
      std::fclose(in);
    }
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first.
    if (out != nullptr && std::fclose(out) != 0) {
      copied = false;
    }
    if (!copied) {
      return Status::failure("input",
                             "cannot copy the picture behind a preamble into " + copy_.path());
    }
    source = copy_.path();
    // Remembered so that pictRefusalText can rebuild the preamble: it is given the user's file,
    // not the copy.
    noPreamble_ = true;
  }
  file_ = _lopen(source.c_str(), OF_READ);
  if (file_ == HFILE_ERROR) {
    return Status::failure("input", "cannot open " + source);
  }
  return {};
}

// Why the plug-in could not decode the rows of a picture whose header it
// read: the walk's reason when it has one (a file cut short among the rows),
// else the plug-in's failure as it stands.
Status rowsFailure(const PictInput &input) {
  std::vector<std::uint8_t> bytes;
  if (readForExplaining(input.path(), bytes)) {
    std::vector<std::uint8_t> stream(input.noPreamble() ? kPreambleBytes : 0, 0);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    if (pictExplainRefusal(stream.data(), stream.size(), qtCodecRead).status != pictOk) {
      return Status::failure("pixels", pictRefusalText(bytes, input.noPreamble()));
    }
    // Every opcode read, but no end opcode (0x00FF, or 0xFF in version 1,
    // perhaps padded with zeros) behind them: the picture was cut there.
    if (!hasEndOpcode(bytes)) {
      return Status::failure("pixels", "the file ends early, at byte " +
                                           std::to_string(bytes.size()) +
                                           ", before the picture's end opcode");
    }
  }
  return Status::failure("pixels", "the plug-in could not decode the picture's rows");
}

Status readPictHeader(const vexlor::FioExports &fio, const PictInput &input, PictHeader &header) {
  FioImageHeader record{};
  // On refusal the bytes are read again from the path the user named. If that file is too large or
  // unreadable, the general message stands in for the reason.
  if (fio.readHeader(input.file(), &record, 1) == 0) {
    std::vector<std::uint8_t> bytes;
    return Status::failure("header", readForExplaining(input.path(), bytes)
                                         ? pictRefusalText(bytes, input.noPreamble())
                                         : kNotRead);
  }
  // Starts from an empty header, so that colours from an earlier use do not mix with those added
  // below.
  header = PictHeader{};
  header.bitsPerPixel = record.bitsPerPixel;
  header.width = record.imageWidth;
  header.height = record.imageHeight;
  header.rowStride = record.rowStride;
  header.xDpi = record.xDpi;
  header.yDpi = record.yDpi;
  const int bits = header.bitsPerPixel;
  if (record.hPalette && bits != 24) {
    // With no buffer given, GetPaletteEntries returns the number of entries, which sizes the
    // vector for the second call.
    const UINT count = GetPaletteEntries(record.hPalette, 0, 0, nullptr);
    std::vector<PALETTEENTRY> entries(count);
    const UINT got = count == 0 ? 0 : GetPaletteEntries(record.hPalette, 0, count, entries.data());
    for (UINT i = 0; i < got && i < 256; ++i) {
      header.palette.push_back(Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    }
    // Records the handle's own count, which may differ from palette.size() after the cap of 256
    // above and the resizing below.
    header.paletteEntries = int(got);
    DeleteObject(record.hPalette);
  }
  // Later steps size buffers and files from these values, so they must agree. The stride has to be
  // the DIB one, rows padded to four bytes: 5 pixels at 24 bits take 15 bytes and need a stride of
  // 16. A negative stride becomes a huge unsigned number and fails too.
  if ((bits != 1 && bits != 8 && bits != 24) || header.width <= 0 || header.height <= 0 ||
      std::uint64_t(header.rowStride) != dibStride(std::uint64_t(header.width), unsigned(bits))) {
    return Status::failure("header",
                           "the plug-in described the picture as " + std::to_string(header.width) +
                               " x " + std::to_string(header.height) + " at " +
                               std::to_string(bits) + " bits per pixel with rows of " +
                               std::to_string(header.rowStride) + " bytes, which does not add up");
  }
  if (bits != 24) {
    if (header.palette.empty()) {
      return Status::failure("header", "the plug-in gave no palette for a " +
                                           std::string(kindName(bits)) + " picture");
    }
    // Gives 2 entries at 1 bit and 256 at 8, so that each possible index has a colour. Missing
    // ones are filled with Rgb{}, surplus ones are cut.
    header.palette.resize(std::size_t{1} << bits, Rgb{});
  }
  return {};
}

Status readPictToBmpFile(const vexlor::FioExports &fio, const PictInput &input,
                         const PictHeader &header, const std::string &bmpPath,
                         const Watching &watch) {
  FileHandle out(openOutput(bmpPath));
  if (!out.valid()) {
    return Status::failure("output", "cannot create " + bmpPath);
  }
  const std::vector<std::uint8_t> headers = bmpHeaders(
      header.width, header.height, header.bitsPerPixel, header.palette, header.xDpi, header.yDpi);
  if (_lwrite(out.get(), reinterpret_cast<const char *>(headers.data()), UINT(headers.size())) !=
      headers.size()) {
    return Status::failure("output", "cannot write the BMP headers");
  }
  const std::uint64_t imageBytes = std::uint64_t(header.rowStride) * std::uint64_t(header.height);
  FioImageTarget target{};
  target.totalBytes = std::int32_t(imageBytes);
  target.medium = fioMediumFile;
  target.fileHandle = out.get();
  watchTransfer(fio.setWaitingCallback, watch.label, watch.show);
  const bool read = fio.readDIBImg(input.file(), &target, std::int32_t(headers.size())) != 0;
  endWatch();
  if (interrupted()) {
    return Status::stop();
  }
  const LONG written = _llseek(out.get(), 0, 2);
  if (!read) {
    // The plug-in says alike that it could not decode the rows and that it
    // could not write them: a file that cannot take the rows missing from
    // it tells the second.
    const std::uint64_t expected = headers.size() + imageBytes;
    if (written >= 0 && std::uint64_t(written) < expected) {
      out.close();
      if (const std::optional<std::string> why =
              writeRefusal(bmpPath, expected - std::uint64_t(written))) {
        return Status::failure("output", "cannot write: " + *why);
      }
    }
    return rowsFailure(input);
  }
  // The plug-in does not report every failed write of the rows; the file's
  // length does.
  if (written < 0 || std::uint64_t(written) != headers.size() + imageBytes) {
    out.close();
    if (const std::optional<std::string> why = writeRefusal(
            bmpPath, headers.size() + imageBytes - std::uint64_t(std::max<LONG>(written, 0)))) {
      return Status::failure("output", "cannot write: " + *why);
    }
    return Status::failure("output", "the BMP file is " + std::to_string(written) +
                                         " bytes long, " +
                                         std::to_string(headers.size() + imageBytes) + " expected");
  }
  if (!out.close()) {
    return Status::failure("output", "cannot close " + bmpPath);
  }
  return {};
}

Status readPictToMemory(const vexlor::FioExports &fio, const PictInput &input,
                        const PictHeader &header, const Watching &watch,
                        const std::function<Status(std::span<const std::uint8_t>)> &use) {
  const std::size_t bytes = std::size_t(header.rowStride) * std::size_t(header.height);
  GlobalBlock block(bytes);
  if (!block.get()) {
    return Status::failure("pixels", "no memory for " + std::to_string(bytes) + " bytes of rows");
  }
  FioImageTarget target{};
  target.totalBytes = std::int32_t(bytes);
  target.medium = fioMediumMemory;
  target.memHandle = block.get();
  watchTransfer(fio.setWaitingCallback, watch.label, watch.show);
  const bool read = fio.readImg(input.file(), &target) != 0;
  endWatch();
  if (interrupted()) {
    return Status::stop();
  }
  if (!read) {
    return rowsFailure(input);
  }
  const auto *bits = static_cast<const std::uint8_t *>(GlobalLock(block.get()));
  if (bits == nullptr) {
    return Status::failure("pixels", "cannot lock the rows' memory block");
  }
  Status status = use(std::span(bits, bytes));
  GlobalUnlock(block.get());
  return status;
}

// raster is assigned only after a complete read; on a failure or a stop it keeps its former
// content.
Status readPictToRaster(const vexlor::FioExports &fio, const PictInput &input,
                        const PictHeader &header, Raster &raster, const Watching &watch) {
  return readPictToMemory(fio, input, header, watch, [&](std::span<const std::uint8_t> bits) {
    raster = fromDib(header.width, header.height, header.bitsPerPixel,
                     std::size_t(header.rowStride), bits, header.palette, header.xDpi, header.yDpi);
    return Status{};
  });
}

Status savePictFromDib(const vexlor::FioExports &fio, const Dib &dib, const std::string &pictPath,
                       const Watching &watch) {
  if (Status limits = checkPictLimits(dib.width, dib.height, dib.stride); !limits.good()) {
    return limits;
  }
  GlobalBlock block(dib.bits.size());
  // Joins a failed allocation and a failed lock into one null test.
  auto *bits = block.get() ? static_cast<std::uint8_t *>(GlobalLock(block.get())) : nullptr;
  if (bits == nullptr) {
    return Status::failure("pixels",
                           "no memory for " + std::to_string(dib.bits.size()) + " bytes of rows");
  }
  std::copy(dib.bits.begin(), dib.bits.end(), bits);
  // The plug-in receives the handle, not this pointer, so the lock is given up before the save
  // starts.
  GlobalUnlock(block.get());
  Palette palette(dib.palette);
  // A null palette is an error only when the DIB has colours; without any it is the expected
  // result.
  if (!dib.palette.empty() && !palette.get()) {
    return Status::failure("header", "cannot create a palette");
  }
  FioImageHeader header = saveHeaderFor(dib);
  // The lambda refers to block, which is fine because saveRun calls it before returning; the same
  // holds for the palette.
  return saveRun(fio, header, palette.get(), pictPath, watch, [&](HFILE out) {
    FioImageTarget source{};
    source.totalBytes = std::int32_t(dib.bits.size());
    source.medium = fioMediumMemory;
    source.memHandle = block.get();
    return fio.saveImg(out, &source);
  });
}

// The rows are taken as they lie in the file, so its depth must already be the wanted one. An
// offset of 32767 still passes; 32768 would be negative in 16 bits.
bool bmpSavesDirectly(const BmpInfo &info, int bitsPerPixel) {
  return info.pluginReadsDirectly() && info.bitsPerPixel == bitsPerPixel &&
         info.pixelOffset <= kMaxDibOffset;
}

// Expects a BMP that bmpSavesDirectly accepted, and does not test that again: the pixel offset is
// passed on as it is.
Status savePictFromBmpFile(const vexlor::FioExports &fio, const BmpInfo &info,
                           const std::string &bmpPath, const std::string &pictPath,
                           const Watching &watch) {
  if (Status limits = checkPictLimits(info.width, info.height, info.stride); !limits.good()) {
    return limits;
  }
  // Opened before saveRun touches the output, so an unreadable BMP leaves the file at pictPath as
  // it was.
  FileHandle source(_lopen(bmpPath.c_str(), OF_READ));
  if (!source.valid()) {
    return Status::failure("input", "cannot open " + bmpPath);
  }
  std::vector<Rgb> colours = info.palette;
  if (info.bitsPerPixel != 24) {
    // Indexes past a short colour table are black, as when the file is decoded.
    colours.resize(std::size_t{1} << info.bitsPerPixel, Rgb{});
  }
  // A 24-bit BMP may carry a colour table too; it is left out, and saveRun then announces no
  // palette.
  Palette palette(info.bitsPerPixel != 24 ? std::span<const Rgb>(colours) : std::span<const Rgb>());
  if (info.bitsPerPixel != 24 && !palette.get()) {
    return Status::failure("header", "cannot create a palette");
  }
  FioImageHeader header = saveHeaderFor(info);
  return saveRun(fio, header, palette.get(), pictPath, watch, [&](HFILE out) {
    FioImageTarget from{};
    // Multiplied in 64 bits and narrowed afterwards; the limits checked above keep the product
    // within 32 bits.
    from.totalBytes = std::int32_t(info.stride * std::uint64_t(info.height));
    from.medium = fioMediumFile;
    from.fileHandle = source.get();
    return fio.saveDIBImg(out, &from, std::int32_t(info.pixelOffset));
  });
}

} // namespace pictconv
