#include "tools/pictconv/convert.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "tools/pictconv/bmp.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/jpeg_info.h"
#include "tools/pictconv/netpbm.h"
#include "tools/pictconv/png_io.h"
#include "tools/pictconv/progress.h"
#include "tools/pictconv/sniff.h"

namespace pictconv {
namespace fs = std::filesystem;

namespace {

// The headers and colour table of any BMP file fit in far less.
constexpr std::size_t kHeadBytes = 65536;

Format sniff(std::span<const std::uint8_t> head) {
  if (looksLikeBmp(head)) {
    return Format::bmp;
  }
  if (looksLikePng(head)) {
    return Format::png;
  }
  // A PICT's 512-byte preamble may hold anything, even "P6 ": its version
  // opcode decides first.
  if (looksLikeNetpbm(head) && pictLayout(head) == PictLayout::unknown) {
    return Format::ppm;
  }
  return Format::pict; // whatever else it is, the plug-in is the judge
}

// The plug-in reads no file whose version opcode stands in neither place a
// PICT has it: such a file is named for what it is instead of being handed
// over to be refused as a damaged picture.
Status checkReadable(Format format, std::span<const std::uint8_t> head) {
  if (format == Format::pict && pictLayout(head) == PictLayout::unknown) {
    return Status::failure("input", unreadInputText(head));
  }
  return {};
}

std::string dpiText(int x, int y) { return std::to_string(x) + " x " + std::to_string(y) + " dpi"; }

std::string line(const std::string &format, int bits, int kindBits, int width, int height, int xDpi,
                 int yDpi, std::uint64_t stride, int paletteEntries) {
  return format + " " + kindName(kindBits) + ", " + std::to_string(width) + " x " +
         std::to_string(height) + ", " + std::to_string(bits) + (bits == 1 ? " bit" : " bits") +
         " per pixel, " + dpiText(xDpi, yDpi) + ", row stride " + std::to_string(stride) +
         ", palette " + std::to_string(paletteEntries) + " entries";
}

// Runs a conversion step that writes a temporary file beside out, and puts
// the file in out's place when the step succeeded and no stop came.
template <typename Step> Status writeVia(const std::string &out, Step step) {
  TempFile temp;
  std::string error;
  const bool toStdout = isStandardStream(out);
  OutputPlace place;
  if (!toStdout && !resolveOutput(out, place, error)) {
    return Status::failure("output", error);
  }
  if (!(toStdout ? temp.createInTempDir(error) : temp.createBeside(place.path, error))) {
    return Status::failure("output", error);
  }
  Status status = step(temp.path());
  if (status.good() && interrupted()) {
    status = Status::stop();
  }
  // The writers' own reasons may be a library's words or a stale errno: a
  // file that cannot grow is the reason in the system's words.
  if (status.code == Status::failed && status.stage == "output") {
    if (const std::optional<std::string> why = writeRefusal(temp.path(), 65536)) {
      status.message = "cannot write: " + *why;
    }
  }
  if (!status.good()) {
    return status;
  }
  if (toStdout) {
    return copyToStandardOutput(temp.path(), error) ? Status{} : Status::failure("output", error);
  }
  keepPermissions(temp.path(), place);
  if (!temp.commitTo(place.path, error)) {
    return Status::failure("output", error);
  }
  return {};
}

Status openPict(const std::string &path, std::span<const std::uint8_t> head, PictInput &input) {
  return input.open(path, head);
}

Status rasterToPict(const vexlor::FioExports &fio, const Raster &raster, Depth depth,
                    const std::string &out, const ConvertOptions &options,
                    const std::string &label) {
  std::string error;
  const std::optional<Dib> dib = toDib(raster, depth, error);
  if (!dib) {
    return Status::failure("pixels", error);
  }
  return writeVia(out, [&](const std::string &temp) {
    return savePictFromDib(fio, *dib, temp, Watching{label, options.showProgress});
  });
}

} // namespace

const char *formatName(Format format) {
  switch (format) {
  case Format::pict:
    return "PICT";
  case Format::bmp:
    return "BMP";
  case Format::pbm:
    return "PBM";
  case Format::pgm:
    return "PGM";
  case Format::ppm:
    return "PPM";
  default:
    return "PNG";
  }
}

const char *extensionFor(Format format) {
  switch (format) {
  case Format::pict:
    return "pct";
  case Format::bmp:
    return "bmp";
  case Format::pbm:
    return "pbm";
  case Format::pgm:
    return "pgm";
  case Format::ppm:
    return "ppm";
  default:
    return "png";
  }
}

std::optional<Format> formatFromExtension(const std::string &path) {
  std::string ext = fs::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".pct" || ext == ".pict" || ext == ".pic") {
    return Format::pict;
  }
  if (ext == ".bmp" || ext == ".dib") {
    return Format::bmp;
  }
  if (ext == ".png") {
    return Format::png;
  }
  if (ext == ".pbm") {
    return Format::pbm;
  }
  if (ext == ".pgm") {
    return Format::pgm;
  }
  if (ext == ".ppm") {
    return Format::ppm;
  }
  return std::nullopt;
}

Status convertFile(const vexlor::FioExports &fio, const std::string &in, const std::string &out,
                   Format outFormat, const ConvertOptions &options) {
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(in, kHeadBytes, head, size, error)) {
    return Status::failure("input", error);
  }
  const Format inFormat = sniff(head);
  if (Status readable = checkReadable(inFormat, head); !readable.good()) {
    return readable;
  }
  if (inFormat != Format::pict && outFormat != Format::pict) {
    return Status::failure("input", std::string("a ") + formatName(inFormat) +
                                        " file cannot become " + formatName(outFormat) +
                                        ": one side of a conversion is PICT");
  }
  std::error_code ec;
  if (!isStandardStream(out) && fs::is_directory(out, ec)) {
    return Status::failure("output", out + " is a directory");
  }
  if (!isStandardStream(out) && fs::exists(out, ec) && fs::equivalent(in, out, ec)) {
    return Status::failure("output", "the output would replace the input");
  }
  const Watching watch{fs::path(in).filename().string(), options.showProgress};

  if (inFormat == Format::pict) {
    PictInput input;
    if (Status opened = openPict(in, head, input); !opened.good()) {
      return opened;
    }
    PictHeader header;
    if (Status read = readPictHeader(fio, input, header); !read.good()) {
      return read;
    }
    if (outFormat == Format::bmp) {
      return writeVia(out, [&](const std::string &temp) {
        return readPictToBmpFile(fio, input, header, temp, watch);
      });
    }
    if (outFormat == Format::png) {
      // Written straight from the plug-in's bitmap: no copy of the picture.
      return readPictToMemory(fio, input, header, watch, [&](std::span<const std::uint8_t> bits) {
        return writeVia(out, [&](const std::string &temp) {
          const DibView dib{header.width, header.height, header.bitsPerPixel,
                            std::size_t(header.rowStride), bits, header.palette,
                            header.xDpi, header.yDpi};
          std::string why;
          return writePngFromDib(temp, dib, why) ? Status{} : Status::failure("output", why);
        });
      });
    }
    Raster raster;
    if (Status read = readPictToRaster(fio, input, header, raster, watch); !read.good()) {
      return read;
    }
    if (outFormat == Format::pbm || outFormat == Format::pgm || outFormat == Format::ppm) {
      const NetpbmKind kind = outFormat == Format::pbm   ? NetpbmKind::pbm
                              : outFormat == Format::pgm ? NetpbmKind::pgm
                                                         : NetpbmKind::ppm;
      return writeVia(out, [&](const std::string &temp) {
        std::string why;
        return writeNetpbm(temp, raster, kind, why)
                   ? Status{}
                   : Status::failure("output", why);
      });
    }
    const Depth depth = options.depth.value_or(static_cast<Depth>(header.bitsPerPixel));
    return rasterToPict(fio, raster, depth, out, options, watch.label);
  }

  if (inFormat == Format::bmp) {
    const std::optional<BmpInfo> info = parseBmp(head, size, error);
    if (!info) {
      return Status::failure("header", error);
    }
    const Depth depth = options.depth.value_or(depthForSourceBits(info->bitsPerPixel));
    if (bmpSavesDirectly(*info, static_cast<int>(depth))) {
      return writeVia(out, [&](const std::string &temp) {
        return savePictFromBmpFile(fio, *info, in, temp, watch);
      });
    }
    std::vector<std::uint8_t> file;
    if (!readWhole(in, file, error)) {
      return Status::failure("input", error);
    }
    if (file.size() != size) {
      return Status::failure("input", "the file changed while it was read");
    }
    const std::optional<Raster> raster = decodeBmp(*info, file, options.background, error);
    if (!raster) {
      return Status::failure("pixels", error);
    }
    return rasterToPict(fio, *raster, depth, out, options, watch.label);
  }

  if (inFormat == Format::ppm) {
    std::vector<std::uint8_t> file;
    if (!readWhole(in, file, error)) {
      return Status::failure("input", error);
    }
    const std::optional<Raster> raster = readNetpbm(file, error);
    if (!raster) {
      return Status::failure("header", error);
    }
    const Depth depth = options.depth.value_or(depthForSourceBits(raster->sourceBits));
    return rasterToPict(fio, *raster, depth, out, options, watch.label);
  }

  PngInfo pngInfo;
  const std::optional<Raster> raster = readPng(in, pngInfo, false, error, options.background);
  if (!raster) {
    return Status::failure("header", error);
  }
  const Depth depth = options.depth.value_or(depthForSourceBits(raster->sourceBits));
  return rasterToPict(fio, *raster, depth, out, options, watch.label);
}

Format standardOutputFormat(const std::string &in) {
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(in, kHeadBytes, head, size, error)) {
    return Format::pict; // the conversion itself reports the unreadable input
  }
  return sniff(head) == Format::pict ? Format::bmp : Format::pict;
}

Status describeFile(const vexlor::FioExports &fio, const std::string &path, std::string &text) {
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(path, kHeadBytes, head, size, error)) {
    return Status::failure("input", error);
  }
  const Format format = sniff(head);
  if (Status readable = checkReadable(format, head); !readable.good()) {
    return readable;
  }
  switch (format) {
  case Format::bmp: {
    const std::optional<BmpInfo> info = parseBmp(head, size, error);
    if (!info) {
      return Status::failure("header", error);
    }
    const int bits = info->bitsPerPixel;
    text =
        line(formatName(Format::bmp), bits, static_cast<int>(depthForSourceBits(bits)), info->width,
             info->height, info->xDpi, info->yDpi, info->stride, int(info->palette.size())) +
        (info->topDown ? ", top-down" : ", bottom-up");
    return {};
  }
  case Format::png: {
    PngInfo info;
    if (!readPng(path, info, true, error)) {
      return Status::failure("header", error);
    }
    const int bits = info.bitsPerPixel;
    text = line(formatName(Format::png), bits, static_cast<int>(depthForSourceBits(bits)),
                info.width, info.height, info.xDpi, info.yDpi, info.rowBytes, info.paletteSize);
    return {};
  }
  case Format::ppm:
  case Format::pgm:
  case Format::pbm: {
    const std::optional<NetpbmInfo> info = parseNetpbm(head, error);
    if (!info) {
      return Status::failure("header", error);
    }
    const int bits = info->bitsPerPixel();
    text = line(info->name(), bits, static_cast<int>(depthForSourceBits(info->sourceBits())),
                info->width, info->height, kDefaultDpi, kDefaultDpi, info->rowBytes(), 0) +
           ", maxval " + std::to_string(info->maxval);
    return {};
  }
  case Format::pict:
    break;
  }
  PictInput input;
  if (Status opened = openPict(path, head, input); !opened.good()) {
    return opened;
  }
  PictHeader header;
  if (Status read = readPictHeader(fio, input, header); !read.good()) {
    return read;
  }
  text = line(formatName(Format::pict), header.bitsPerPixel, header.bitsPerPixel, header.width,
              header.height, header.xDpi, header.yDpi, std::uint64_t(header.rowStride),
              header.paletteEntries) +
         (input.noPreamble() ? ", no preamble" : "") +
         quickTimeJpegText(path, head, input.noPreamble());
  return {};
}

Status saveRasterAsPict(const vexlor::FioExports &fio, const Raster &raster, Depth depth,
                        const std::string &out, const ConvertOptions &options) {
  return rasterToPict(fio, raster, depth, out, options, fs::path(out).filename().string());
}

Status readPictFile(const vexlor::FioExports &fio, const std::string &path, Raster &raster,
                    const ConvertOptions &options) {
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(path, kPictLayoutBytes, head, size, error)) {
    return Status::failure("input", error);
  }
  PictInput input;
  if (Status opened = openPict(path, head, input); !opened.good()) {
    return opened;
  }
  PictHeader header;
  if (Status read = readPictHeader(fio, input, header); !read.good()) {
    return read;
  }
  return readPictToRaster(fio, input, header, raster,
                          Watching{fs::path(path).filename().string(), options.showProgress});
}

} // namespace pictconv
