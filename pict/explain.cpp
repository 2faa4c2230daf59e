// Why a picture held in memory is refused, for a tool's messages: the
// header reader's word on it, then the walk's, with the offset it stopped
// at and the QuickTime record it met first.
#include <algorithm>

#include "pict/header_reader.h"
#include "pict/memory_stream.h"
#include "pict/walker.h"

namespace {

// Looks at everything, refusing only the QuickTime codecs not read; the
// walker steps over it all.
class Explainer final : public PictVisitor {
public:
  explicit Explainer(bool (*codecRead)(std::uint32_t)) : codecRead_(codecRead) {}
  PictStatus quickTime(const PictQuickTimeOp& op, const PictWalkState&) override {
    if (!seen) {
      seen = true;
      first = op.image;
    }
    if (!codecRead_(op.image.codec)) {
      codec = op.image.codec;
      return pictErrQuickTimeCodec;
    }
    return pictOk;
  }
  std::uint32_t codec = 0;
  bool seen = false;
  PictQuickTimeImage first{};

private:
  bool (*codecRead_)(std::uint32_t);
};

} // namespace

PictRefusal pictExplainRefusal(const std::uint8_t* data, std::uint64_t size, bool (*codecRead)(std::uint32_t)) {
  PictRefusal r{pictOk, 0, 0, false, {}};
  std::uint8_t planes[3 * pict::kPlaneEntries];
  PictImageInfo info{};
  info.redPlane = planes;
  info.greenPlane = planes + pict::kPlaneEntries;
  info.bluePlane = planes + 2 * pict::kPlaneEntries;
  std::uint32_t headerBytes = 0;
  const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
  r.status = pictParseHeader(data, held, &info, &headerBytes);
  const std::uint16_t version = size >= pict::kVersionOffset + 2 ? pictReadBE16(data + pict::kVersionOffset) : 0;
  const bool played = version == pict::kOpVersion || version == pict::kVersion1;
  if (!played || (r.status != pictOk && r.status != pictErrHdrDamaged)) {
    return r;
  }
  pict::MemoryStream stream(data, size);
  Explainer explainer(codecRead);
  PictWalkState state{};
  r.status = pictWalk(stream, explainer, &state);
  r.at = stream.offset();
  r.codec = explainer.codec;
  r.hasQuickTime = explainer.seen;
  r.quickTime = explainer.first;
  return r;
}
