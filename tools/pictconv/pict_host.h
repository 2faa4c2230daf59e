// pictconv as an imaging host: every PICT byte goes through the plug-in's
// exports, with files, memory blocks and palettes of the Windows API (ours on
// Linux, the real one on Windows) crossing the interface.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plugin/fio.h"
#include "plugin/host/binding.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/raster.h"

namespace pictconv {

// How one step of a conversion ended. stage names what failed: "input",
// "header", "pixels" or "output".
struct Status {
  enum Code { ok, failed, stopped };
  Code code = ok;
  std::string stage;
  std::string message;

  static Status failure(std::string stage, std::string message) {
    return Status{failed, std::move(stage), std::move(message)};
  }
  static Status stop() { return Status{stopped, {}, "stopped"}; }
  bool good() const { return code == ok; }
};

// Where a PICT stream begins. PICTs taken from resource forks and the
// clipboard lack the 512-byte preamble: their version opcode then stands at
// offset 10 instead of 522.
enum class PictLayout { preamble, bare, unknown };
PictLayout pictLayout(std::span<const std::uint8_t> head);
// Enough of a file to tell its layout.
inline constexpr std::size_t kPictLayoutBytes = 526;

// A PICT file opened for the plug-in. A picture without its preamble is
// copied behind 512 zero bytes into a temporary file, which is read instead.
class PictInput {
public:
  PictInput() = default;
  PictInput(const PictInput &) = delete;
  PictInput &operator=(const PictInput &) = delete;
  ~PictInput();

  Status open(const std::string &path, std::span<const std::uint8_t> head);
  HFILE file() const { return file_; }
  bool noPreamble() const { return noPreamble_; }
  // The file as the user named it, not the copy.
  const std::string &path() const { return path_; }

private:
  HFILE file_ = HFILE_ERROR;
  bool noPreamble_ = false;
  std::string path_;
  TempFile copy_;
};

// What fioReadHeader tells of a picture.
struct PictHeader {
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  int rowStride = 0;
  int xDpi = 0;
  int yDpi = 0;
  std::vector<Rgb> palette; // as the plug-in's palette handle gave it; padded to 2^bits
  int paletteEntries = 0;   // entries of that handle
};

// How a transfer shows progress.
struct Watching {
  std::string label;
  bool show = false;
};

// fioReadHeader, with the palette handle's entries copied and the handle
// deleted. When the plug-in refuses the picture, the message says why, as
// the reader tells from the file's bytes.
Status readPictHeader(const vexlor::FioExports &fio, const PictInput &input, PictHeader &header);

// Why the picture in bytes (the whole file; noPreamble: it lacks the
// 512-byte preamble) is not read, in words, for a picture the plug-in refused.
std::string pictRefusalText(std::span<const std::uint8_t> bytes, bool noPreamble);

// PICT to BMP: writes the BMP headers and colour table to bmpPath and has
// fioReadDIBImg place the pixel rows in the file behind them.
Status readPictToBmpFile(const vexlor::FioExports &fio, const PictInput &input,
                         const PictHeader &header, const std::string &bmpPath,
                         const Watching &watch);

// PICT to memory: fioReadImg into a global memory block, whose bottom-up
// rows (header.rowStride apart) use() is given while the block is locked.
Status readPictToMemory(const vexlor::FioExports &fio, const PictInput &input,
                        const PictHeader &header, const Watching &watch,
                        const std::function<Status(std::span<const std::uint8_t>)> &use);

// PICT to memory: fioReadImg into a global memory block, then into a raster.
Status readPictToRaster(const vexlor::FioExports &fio, const PictInput &input,
                        const PictHeader &header, Raster &raster, const Watching &watch);

// Saves a DIB as PICT at pictPath: fioSaveHeader, then fioSaveImg from a
// global memory block.
Status savePictFromDib(const vexlor::FioExports &fio, const Dib &dib, const std::string &pictPath,
                       const Watching &watch);

// Whether fioSaveDIBImg can take this BMP's pixel array from the file: the
// plug-in reads it in place when it is in one of its forms and starts within
// the 15 bits the offset argument carries.
bool bmpSavesDirectly(const BmpInfo &info, int bitsPerPixel);

// Saves a BMP file as PICT at pictPath: fioSaveHeader with the BMP's colour
// table, then fioSaveDIBImg reading the pixel array from the BMP file.
Status savePictFromBmpFile(const vexlor::FioExports &fio, const BmpInfo &info,
                           const std::string &bmpPath, const std::string &pictPath,
                           const Watching &watch);

} // namespace pictconv
