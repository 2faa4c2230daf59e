#include "pict/quicktime.h"

#include <algorithm>

#include "pict/header_reader.h"

namespace {

// Where the fixed part's fields stand, from the opcode: the data length and
// the version come first, the matte's size and rectangle between the
// matrix and the mode.
constexpr std::uint32_t kMatrixAt = 2 + 4 + 2;
constexpr std::uint32_t kModeAt = kMatrixAt + 36 + 4 + 8;
static_assert(kModeAt + 2 <= pict::kQuickTimeFixedBytes);

} // namespace

PictStatus pictParseQuickTime(const std::uint8_t* record, std::uint32_t available,
                              PictQuickTimeImage* image) {
  if (available < pict::kQuickTimeFixedBytes) {
    return pictErrHdrDamaged;
  }
  // Every offset below is counted from the opcode and stays below 2^34, so
  // that lengths from the stream add up without wrapping.
  const std::uint64_t recordEnd = 6 + std::uint64_t{pictReadBE32(record + 2)};
  const std::uint64_t matteSize = pictReadBE32(record + kMatrixAt + 36);
  const std::uint64_t maskSize = pictReadBE32(record + pict::kQuickTimeFixedBytes - 4);
  const std::uint64_t description = pict::kQuickTimeFixedBytes + matteSize + maskSize;
  if (description + pict::kImageDescriptionBytes > recordEnd ||
      description + pict::kImageDescriptionBytes > available) {
    return pictErrHdrDamaged;
  }
  const std::uint8_t* id = record + description;
  const std::uint64_t idSize = pictReadBE32(id);
  const std::uint64_t dataBytes = pictReadBE32(id + 44);
  if (idSize < pict::kImageDescriptionBytes || dataBytes == 0 ||
      description + idSize + dataBytes > recordEnd) {
    return pictErrHdrDamaged;
  }
  image->codec = pictReadBE32(id + 4);
  image->dataOffset = static_cast<std::uint32_t>(description + idSize);
  image->dataBytes = static_cast<std::uint32_t>(dataBytes);
  image->width = pictReadBE16(id + 32);
  image->height = pictReadBE16(id + 34);
  image->depth = pictReadBE16(id + 82);
  image->clutId = static_cast<std::int16_t>(pictReadBE16(id + 84));
  image->descriptionOffset = static_cast<std::uint32_t>(description);
  image->maskOffset = static_cast<std::uint32_t>(pict::kQuickTimeFixedBytes + matteSize);
  image->maskBytes = static_cast<std::uint32_t>(maskSize);
  image->descriptionBytes = static_cast<std::uint32_t>(idSize);
  for (int i = 0; i < 9; ++i) {
    image->matrix[i] = pict::readS32(record + kMatrixAt + 4 * i);
  }
  image->mode = pictReadBE16(record + kModeAt);
  // The table is measured by its own size, not by what is left of the
  // description: atoms may follow it (FFmpeg's writer puts a 'fiel' there).
  image->tableOffset = 0;
  image->tableBytes = 0;
  const std::uint64_t held = idSize - pict::kImageDescriptionBytes;
  const std::uint64_t table = description + pict::kImageDescriptionBytes;
  if (image->clutId == 0 && image->depth >= 1 && image->depth <= 8 && held >= 8 && table + 8 <= available) {
    const std::int32_t size = pict::readS16(record + table + 6);
    const std::uint64_t entries = size < 0 ? 0 : std::uint64_t(size) + 1;
    image->tableOffset = static_cast<std::uint32_t>(table);
    image->tableBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(8 + 8 * entries, held));
  }
  return pictOk;
}
