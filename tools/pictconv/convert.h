// pictconv's conversions and its info lines, file to file.
//
// Inputs are recognised by their content, outputs by their extension. One
// side of every conversion is PICT, and every PICT byte is read or written
// by the plug-in. Outputs are written under a temporary name beside the
// target and renamed only when complete; "-" as the output writes standard
// output, from a temporary file once the picture is complete.
#pragma once

#include <optional>
#include <string>

#include "plugin/host/binding.h"
#include "tools/pictconv/pict_host.h"
#include "tools/pictconv/raster.h"

namespace pictconv {

// pbm, pgm and ppm are the netpbm outputs; any netpbm input is sniffed as ppm.
enum class Format { pict, bmp, png, pbm, pgm, ppm };

const char *formatName(Format format);
const char *extensionFor(Format format); // "pct", "bmp", "png", "pbm", "pgm", "ppm"
std::optional<Format> formatFromExtension(const std::string &path);

// Names standard input or output on the command line.
inline bool isStandardStream(const std::string &path) { return path == "-"; }

struct ConvertOptions {
  std::optional<Depth> depth; // kind of the PICT written; by default from the source's depth
  bool showProgress = false;
  Rgb background{255, 255, 255}; // what transparent pixels are laid over
};

// Converts in (a file; standard input is spooled to one first) to out, a
// file or "-".
Status convertFile(const vexlor::FioExports &fio, const std::string &in, const std::string &out,
                   Format outFormat, const ConvertOptions &options);

// The format a conversion to standard output writes when --to does not say:
// BMP from PICT, PICT from anything else.
Format standardOutputFormat(const std::string &in);

// One line describing a picture file: format, kind, size, bits per pixel,
// resolution, row stride, palette size.
Status describeFile(const vexlor::FioExports &fio, const std::string &path, std::string &line);

// The pieces the demo uses: a raster saved as PICT through the plug-in, and
// a PICT read back into a raster.
Status saveRasterAsPict(const vexlor::FioExports &fio, const Raster &raster, Depth depth,
                        const std::string &out, const ConvertOptions &options);
Status readPictFile(const vexlor::FioExports &fio, const std::string &path, Raster &raster,
                    const ConvertOptions &options);

} // namespace pictconv
