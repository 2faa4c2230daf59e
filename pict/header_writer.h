// The picture header and end writer.
#pragma once

#include <cstdint>

#include "pict/status.h"
#include "pict/layout.h"

// Builds everything before the first pixel row (preamble, picSize, picFrame,
// version and header opcodes, clip region, pixel record) into `out`. Reads
// info's rowBytes, width, height, hRes, vRes, cmpSize, cmpCount and, for
// indexed pictures, the planes; sets info->packed and info->byteCount.
// *headerBytes receives 594, 2686 or 634. Returns pictErrSmallBuffer, writing
// nothing, when outBytes is below 4096.
PictStatus pictBuildHeader(std::uint8_t* out, std::uint32_t outBytes, PictImageInfo* info,
                           std::uint32_t* headerBytes);

// Builds the end of the picture into `out` (room for 3 bytes): a pad byte when
// info->byteCount is odd, then OpEndPic. *endBytes receives 2 or 3.
PictStatus pictBuildEnd(PictImageInfo* info, std::uint32_t* endBytes, std::uint8_t* out);
