#include "support/pictures.h"

#include <algorithm>
#include <cmath>

namespace vexlor::test {
namespace {

struct Emit {
  std::vector<std::uint8_t>& b;
  void u8(std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void word(std::uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(std::uint32_t v) {
    word(v >> 16);
    word(v);
  }
  void rect(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right) {
    word(static_cast<std::uint32_t>(top));
    word(static_cast<std::uint32_t>(left));
    word(static_cast<std::uint32_t>(bottom));
    word(static_cast<std::uint32_t>(right));
  }
  void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
};

bool isBilevel(PictForm f) {
  return f == PictForm::bitmap || f == PictForm::pixmap1 || f == PictForm::v1;
}

bool isOtherIndexed(PictForm f) { return f == PictForm::indexed2 || f == PictForm::indexed4; }

bool isDirect(PictForm f) {
  return f == PictForm::direct || f == PictForm::direct16 || f == PictForm::direct32a ||
         f == PictForm::xrgb || f == PictForm::rgb;
}

bool isOther(PictForm f) { return isOtherIndexed(f) || (isDirect(f) && f != PictForm::direct); }

std::uint16_t formPixelSize(PictForm f) {
  switch (f) {
  case PictForm::pixmap1: return 1;
  case PictForm::indexed2: return 2;
  case PictForm::indexed4: return 4;
  case PictForm::direct16: return 16;
  case PictForm::direct:
  case PictForm::direct32a:
  case PictForm::xrgb:
  case PictForm::rgb: return 32;
  default: return 8;
  }
}

std::uint16_t formPackType(PictForm f) {
  switch (f) {
  case PictForm::direct:
  case PictForm::direct32a: return pict::kPackTypeDirect;
  case PictForm::direct16: return 3;
  case PictForm::xrgb: return 1;
  case PictForm::rgb: return 2;
  default: return 0;
  }
}

std::uint16_t regionOpcode(std::uint16_t op) {
  return op == pict::kOpBitsRect || op == pict::kOpPackBitsRect || op == pict::kOpDirectBitsRect
             ? static_cast<std::uint16_t>(op + 1)
             : op;
}

std::uint32_t dpiOf(std::uint32_t res) {
  const std::uint32_t dpi = res >> 16;
  return dpi == 0 ? 72 : dpi;
}

std::uint16_t defaultOpcode(const PictParams& s, std::uint32_t rowBytes) {
  std::uint16_t op = pict::kOpDirectBitsRect;
  if (!isDirect(s.form)) {
    op = rowBytes > pict::kMaxUnpackedRowBytes ? pict::kOpPackBitsRect : pict::kOpBitsRect;
  }
  return s.region ? regionOpcode(op) : op;
}

std::uint16_t defaultRowBytesField(const PictParams& s, std::uint32_t rowBytes) {
  switch (s.form) {
  case PictForm::bitmap:
  case PictForm::v1:
    return static_cast<std::uint16_t>(rowBytes);
  case PictForm::direct:
  case PictForm::rgb:
    return static_cast<std::uint16_t>((rowBytes / 3 * 4) | pict::kPixMapFlag);
  default:
    return static_cast<std::uint16_t>(rowBytes | pict::kPixMapFlag);
  }
}

// One pixel record, opcode first, for the rows top..bottom.
void emitRecord(Emit& e, const PictParams& s, std::uint32_t rowBytes, std::int32_t top,
                std::int32_t bottom, PictOffsets* at) {
  PictOffsets scratch;
  PictOffsets& o = at != nullptr ? *at : scratch;
  const std::uint16_t op = s.opcode.value_or(defaultOpcode(s, rowBytes));
  const std::uint16_t field = s.rowBytesField.value_or(defaultRowBytesField(s, rowBytes));
  const std::int32_t w = s.width;
  const auto band = [&] { e.rect(top, 0, bottom, w); };

  o.pixelOp = e.b.size();
  if (s.form == PictForm::v1) {
    e.u8(op & 0xFF);
    o.rowBytes = e.b.size();
    e.word(field);
    o.bounds = e.b.size();
    band();
    band();
    o.dstRect = e.b.size();
    band();
    e.word(pict::kModeSrcCopy);
    return;
  }
  e.word(op);
  if (isDirect(s.form)) {
    e.u32(pict::kDirectBaseAddr);
  }
  o.rowBytes = e.b.size();
  e.word(field);
  o.bounds = e.b.size();
  band();
  if (s.form == PictForm::bitmap) {
    band();
    o.dstRect = e.b.size();
    band();
    e.word(pict::kModeSrcCopy);
    if (s.region) {
      e.word(10);
      band();
    }
    return;
  }
  const bool direct = isDirect(s.form);
  const bool oneBit = s.form == PictForm::pixmap1;
  const std::uint16_t pixelSize = formPixelSize(s.form);
  e.word(0); // pmVersion
  e.word(s.packType.value_or(formPackType(s.form)));
  e.u32(0); // packSize
  o.hRes = e.b.size();
  e.u32(s.hRes);
  e.u32(s.vRes);
  e.word(direct ? pict::kPixelTypeRgbDirect : 0);
  o.pixelSize = e.b.size();
  e.word(s.pixelSize.value_or(pixelSize));
  o.cmpCount = e.b.size();
  e.word(s.cmpCount.value_or(s.form == PictForm::direct32a ? 4 : direct ? 3 : 1));
  o.cmpSize = e.b.size();
  // The other forms' component sizes follow their pixels; cmpSize is the
  // writer-like forms' own.
  const std::uint16_t ownCmpSize = pixelSize == 16 ? 5 : pixelSize == 32 ? 8 : pixelSize;
  e.word(oneBit ? 1 : isOther(s.form) ? ownCmpSize : s.cmpSize);
  e.zeros(12); // planeBytes, pmTable, pmReserved
  if (oneBit) {
    e.u32(0);
    e.word(0);
    o.ctSize = e.b.size();
    e.word(1);
    o.ctEntries = e.b.size();
    e.word(0);
    e.word(0xFFFF);
    e.word(0xFFFF);
    e.word(0xFFFF);
    e.word(1);
    e.zeros(6);
  } else if (!direct) {
    e.u32(pict::kColourTableSeed);
    e.word(0);
    o.ctSize = e.b.size();
    e.word(static_cast<std::uint32_t>(s.ctEntries) - 1);
    o.ctEntries = e.b.size();
    for (std::uint32_t i = 0; i < s.ctEntries; ++i) {
      const std::uint32_t k = i % 256;
      e.word(i);
      for (std::uint32_t plane = 0; plane < 3; ++plane) {
        const std::uint32_t v = s.planes.size() == 768 ? s.planes[plane * 256 + k] : k;
        e.word(v * 257);
      }
    }
  }
  band();
  o.dstRect = e.b.size();
  band();
  e.word(direct ? pict::kModeDitherCopy : pict::kModeSrcCopy);
  if (s.region) {
    e.word(10);
    band();
  }
}

} // namespace

std::uint32_t paramsRowBytes(const PictParams& s) {
  if (s.rowBytes) {
    return *s.rowBytes;
  }
  const auto w = static_cast<std::uint32_t>(std::max(s.width, 0));
  if (isBilevel(s.form)) {
    return (w + 7) / 8;
  }
  switch (s.form) {
  case PictForm::indexed2: return (2 * w + 15) / 16 * 2;
  case PictForm::indexed4: return (4 * w + 15) / 16 * 2;
  case PictForm::direct16: return 2 * w;
  case PictForm::direct32a:
  case PictForm::xrgb: return 4 * w;
  case PictForm::direct:
  case PictForm::rgb: return 3 * w;
  default: return w;
  }
}

PictParams otherParams(PictForm form, std::int32_t width, std::int32_t height) {
  PictParams s;
  s.form = form;
  s.width = width;
  s.height = height;
  s.ctEntries = form == PictForm::indexed2 ? 4 : 16;
  return s;
}

PictParams pictParams(std::uint8_t kind, std::int32_t width, std::int32_t height) {
  PictParams s;
  s.form = kind == pictKindBilevel ? PictForm::bitmap
           : kind == pictKindDirect ? PictForm::direct
                                    : PictForm::indexed;
  s.width = width;
  s.height = height;
  return s;
}

BuiltPict buildPict(const PictParams& s) {
  BuiltPict r;
  Emit e{r.bytes};
  const bool v1 = s.form == PictForm::v1;
  const std::uint32_t rowBytes = paramsRowBytes(s);
  const std::int32_t h = s.height;
  const std::int32_t w = s.width;

  if (s.preamble) {
    e.zeros(pict::kPreambleBytes);
  }
  const std::size_t picStart = r.bytes.size();
  e.word(0); // picSize
  const std::uint32_t across = isBilevel(s.form) ? 8 * rowBytes : static_cast<std::uint32_t>(w);
  // The frame in 72-dpi units, never empty and within a signed word.
  const auto frameEdge = [](std::uint32_t pixels, std::uint32_t res) {
    return static_cast<std::int32_t>(std::clamp(pixels * 72 / dpiOf(res), 1u, 0x7FFFu));
  };
  if (v1) {
    // Version 1 has no resolution: its frame is its BitMap's pixels.
    e.rect(0, 0, h, w);
  } else {
    e.rect(0, 0, frameEdge(static_cast<std::uint32_t>(h), s.vRes), frameEdge(across, s.hRes));
  }

  r.at.version = r.bytes.size();
  const auto opcode = [&](std::uint32_t op) { v1 ? e.u8(op) : e.word(op); };
  if (v1) {
    e.u8(0x11);
    e.u8(0x01);
  } else {
    e.word(pict::kOpVersion);
    e.word(pict::kVersion2);
    r.at.headerOp = r.bytes.size();
    e.word(pict::kOpHeader);
    e.word(pict::kHeaderVersionExtended);
    e.word(0);
    e.u32(s.hRes);
    e.u32(s.vRes);
    e.rect(0, 0, h, w);
    e.u32(0);
  }

  for (const PictOp op : s.ops) {
    switch (op) {
    case PictOp::shortComment:
      opcode(pict::kOpShortComment);
      e.word(100); // comment kind
      break;
    case PictOp::longComment:
      opcode(pict::kOpLongComment);
      e.word(100);
      e.word(s.longCommentBytes);
      r.bytes.insert(r.bytes.end(), s.longCommentBytes, 0x5A);
      break;
    case PictOp::defHilite:
      if (!v1) {
        e.word(pict::kOpDefHilite);
      }
      break;
    case PictOp::clip:
      r.at.clip = r.bytes.size();
      opcode(pict::kOpClip);
      e.word(s.rgnBytes);
      if (s.rgnBytes >= 10) {
        e.rect(0, 0, h, w);
        e.zeros(s.rgnBytes - 10u);
      } else if (s.rgnBytes > 2) {
        e.zeros(s.rgnBytes - 2u);
      }
      break;
    case PictOp::raw:
      r.bytes.insert(r.bytes.end(), s.rawOps.begin(), s.rawOps.end());
      break;
    }
  }

  std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(std::max(h, 0)), 0);
  std::copy_n(s.rows.begin(), std::min(s.rows.size(), rows.size()), rows.begin());
  const std::uint16_t op = s.opcode.value_or(defaultOpcode(s, rowBytes));
  bool packed = v1 ? (op & 0xFF) != (pict::kOpBitsRect & 0xFF)
                   : op != pict::kOpBitsRect && op != pict::kOpBitsRgn;
  if (isOther(s.form)) {
    const std::uint32_t field = s.rowBytesField.value_or(defaultRowBytesField(s, rowBytes)) & 0x7FFFu;
    const std::uint16_t packType = s.packType.value_or(formPackType(s.form));
    packed = packed && field >= 8 && packType != 1 && packType != 2;
  }
  const bool words = s.form == PictForm::direct16;
  std::vector<std::int32_t> bands = s.bandRows;
  if (bands.empty()) {
    bands.push_back(h);
  }

  std::int32_t top = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (i != 0 && s.bandPad) {
      e.u8(0);
    }
    r.at.bands.push_back(r.bytes.size());
    emitRecord(e, s, rowBytes, top, top + bands[i], i == 0 ? &r.at : nullptr);
    if (i == 0) {
      r.at.firstRow = r.bytes.size();
    }
    for (std::int32_t y = top; y < top + bands[i] && y < h; ++y) {
      const std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * rowBytes;
      if (!packed) {
        r.bytes.insert(r.bytes.end(), row, row + rowBytes);
        continue;
      }
      const std::vector<std::uint8_t> data = words ? referencePackWords(row, rowBytes) : referencePack(row, rowBytes);
      const auto size = static_cast<std::uint32_t>(data.size());
      rowBytes > pict::kMaxShortCountRowBytes ? e.word(size) : e.u8(size);
      r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    }
    top += bands[i];
  }

  r.at.end = r.bytes.size();
  if (s.end) {
    if (v1) {
      e.u8(pict::kOpEndPic & 0xFF);
    } else {
      if (((r.bytes.size() - picStart) & 1) != 0) {
        e.u8(0);
      }
      e.word(pict::kOpEndPic);
    }
  }
  return r;
}

std::vector<std::uint8_t> referencePack(const std::uint8_t* row, std::size_t n) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) {
      ++run;
    }
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // A literal runs until two equal bytes start a run or 128 bytes are taken.
    std::size_t len = 1;
    while (i + len < n && len < 128 && !(i + len + 1 < n && row[i + len] == row[i + len + 1])) {
      ++len;
    }
    out.push_back(static_cast<std::uint8_t>(len - 1));
    out.insert(out.end(), row + i, row + i + len);
    i += len;
  }
  return out;
}

std::vector<std::uint8_t> referencePackWords(const std::uint8_t* row, std::size_t n) {
  std::vector<std::uint8_t> out;
  const std::size_t words = n / 2;
  const auto same = [&](std::size_t a, std::size_t b) {
    return row[2 * a] == row[2 * b] && row[2 * a + 1] == row[2 * b + 1];
  };
  std::size_t i = 0;
  while (i < words) {
    std::size_t run = 1;
    while (i + run < words && run < 128 && same(i, i + run)) {
      ++run;
    }
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.insert(out.end(), row + 2 * i, row + 2 * i + 2);
      i += run;
      continue;
    }
    std::size_t len = 1;
    while (i + len < words && len < 128 && !(i + len + 1 < words && same(i + len, i + len + 1))) {
      ++len;
    }
    out.push_back(static_cast<std::uint8_t>(len - 1));
    out.insert(out.end(), row + 2 * i, row + 2 * (i + len));
    i += len;
  }
  return out;
}

std::vector<std::uint8_t> makeSourcePixels(const PictParams& s, Content content, std::uint32_t seed) {
  const auto w = static_cast<std::size_t>(std::max(s.width, 0));
  const auto h = static_cast<std::size_t>(std::max(s.height, 0));
  if (isOtherIndexed(s.form)) {
    const std::uint32_t levels = s.form == PictForm::indexed2 ? 4 : 16;
    std::vector<std::uint8_t> f = makeField(content, s.width, s.height, seed);
    for (auto& v : f) {
      v = static_cast<std::uint8_t>(v * levels / 256);
    }
    return f;
  }
  std::vector<std::uint8_t> px(4 * w * h);
  for (std::size_t c = 0; c < 4; ++c) {
    const auto f = makeField(content, s.width, s.height, seed + static_cast<std::uint32_t>(c));
    for (std::size_t k = 0; k < w * h; ++k) {
      px[4 * k + c] = s.form == PictForm::direct16 ? static_cast<std::uint8_t>(f[k] >> 3) : f[k];
    }
  }
  return px;
}

std::vector<std::uint8_t> storeRows(const PictParams& s, const std::vector<std::uint8_t>& px) {
  const std::size_t rowBytes = paramsRowBytes(s);
  const auto w = static_cast<std::size_t>(std::max(s.width, 0));
  const auto h = static_cast<std::size_t>(std::max(s.height, 0));
  std::vector<std::uint8_t> rows(rowBytes * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = rows.data() + y * rowBytes;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t k = y * w + x;
      switch (s.form) {
      case PictForm::indexed2:
        row[x / 4] |= static_cast<std::uint8_t>((px[k] & 3) << (6 - 2 * (x % 4)));
        break;
      case PictForm::indexed4:
        row[x / 2] |= static_cast<std::uint8_t>((px[k] & 15) << (x % 2 == 0 ? 4 : 0));
        break;
      case PictForm::direct16: {
        const std::uint32_t v = (std::uint32_t{px[4 * k + 1]} << 10) | (std::uint32_t{px[4 * k + 2]} << 5) |
                                px[4 * k + 3];
        row[2 * x] = static_cast<std::uint8_t>(v >> 8);
        row[2 * x + 1] = static_cast<std::uint8_t>(v);
        break;
      }
      case PictForm::direct32a:
        for (std::size_t c = 0; c < 4; ++c) {
          row[c * w + x] = px[4 * k + c];
        }
        break;
      case PictForm::xrgb:
        row[4 * x] = 0;
        std::copy_n(&px[4 * k + 1], 3, row + 4 * x + 1);
        break;
      case PictForm::rgb:
        std::copy_n(&px[4 * k + 1], 3, row + 3 * x);
        break;
      default:
        break;
      }
    }
  }
  return rows;
}

std::vector<std::vector<std::uint8_t>> hostRowsOf(const PictParams& s, const std::vector<std::uint8_t>& px) {
  const auto w = static_cast<std::size_t>(std::max(s.width, 0));
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t y = 0; y < static_cast<std::size_t>(std::max(s.height, 0)); ++y) {
    std::vector<std::uint8_t> row;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t k = y * w + x;
      if (isOtherIndexed(s.form)) {
        row.push_back(px[k]);
        continue;
      }
      for (const std::size_t c : {3u, 2u, 1u}) {
        const std::uint8_t v = px[4 * k + c];
        row.push_back(s.form == PictForm::direct16 ? static_cast<std::uint8_t>((v << 3) | (v >> 2)) : v);
      }
    }
    out.push_back(row);
  }
  return out;
}

std::vector<std::uint8_t> referenceUnpack(const std::uint8_t* packed, std::size_t size,
                                          std::size_t n) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < size && out.size() < n) {
    const std::uint8_t h = packed[i++];
    if (h < 0x80) {
      const std::size_t len = std::min<std::size_t>(h + 1u, size - i);
      out.insert(out.end(), packed + i, packed + i + len);
      i += len;
    } else if (i < size) {
      const std::size_t len = h == 0x80 ? 129 : 257u - h;
      out.insert(out.end(), len, packed[i++]);
    }
  }
  out.resize(n, 0);
  return out;
}

void poke16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<std::uint8_t>(value >> 8);
  bytes.at(at + 1) = static_cast<std::uint8_t>(value);
}

void poke32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  poke16(bytes, at, static_cast<std::uint16_t>(value >> 16));
  poke16(bytes, at + 2, static_cast<std::uint16_t>(value));
}

std::uint64_t Prng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::uint8_t> makeField(Content content, std::int32_t width, std::int32_t height,
                                    std::uint32_t seed) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  const auto h = static_cast<std::size_t>(std::max(height, 0));
  std::vector<std::uint8_t> f(w * h);
  Prng rng(seed);
  switch (content) {
  case Content::noise:
    for (auto& v : f) {
      v = rng.byte();
    }
    break;
  case Content::natural: {
    // Two slow waves at seeded frequencies and phases, plus a little grain.
    const double fx = 0.02 + 0.08 * rng.below(1000) / 1000.0;
    const double fy = 0.02 + 0.08 * rng.below(1000) / 1000.0;
    const double px = rng.below(628) / 100.0;
    const double py = rng.below(628) / 100.0;
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w; ++x) {
        const double v = 128 + 70 * std::sin(fx * double(x) + px) * std::cos(fy * double(y) + py) +
                         40 * std::sin(0.5 * (fx + fy) * double(x + y) + px + py) +
                         static_cast<double>(rng.below(17)) - 8;
        f[y * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
    break;
  }
  case Content::shapes: {
    static constexpr std::uint8_t kValues[] = {0, 40, 128, 200, 255};
    std::fill(f.begin(), f.end(), kValues[rng.below(5)]);
    for (int n = 0; n < 6 && w > 0 && h > 0; ++n) {
      const std::size_t cx = rng.below(static_cast<std::uint32_t>(w));
      const std::size_t cy = rng.below(static_cast<std::uint32_t>(h));
      const std::size_t r = 1 + rng.below(static_cast<std::uint32_t>(std::max(w, h) / 3 + 1));
      const std::uint8_t v = kValues[rng.below(5)];
      const bool disc = rng.below(2) == 0;
      for (std::size_t y = cy > r ? cy - r : 0; y < std::min(h, cy + r); ++y) {
        for (std::size_t x = cx > r ? cx - r : 0; x < std::min(w, cx + r); ++x) {
          const double dx = double(x) - double(cx);
          const double dy = double(y) - double(cy);
          if (!disc || dx * dx + dy * dy < double(r * r)) {
            f[y * w + x] = v;
          }
        }
      }
    }
    break;
  }
  }
  return f;
}

std::vector<std::uint8_t> makeRows(const PictParams& s, Content content, std::uint32_t seed) {
  const std::size_t rowBytes = paramsRowBytes(s);
  const auto w = static_cast<std::size_t>(std::max(s.width, 0));
  const auto h = static_cast<std::size_t>(std::max(s.height, 0));
  std::vector<std::uint8_t> rows(rowBytes * h, 0);
  if (isBilevel(s.form)) {
    const auto f = makeField(content, s.width, s.height, seed);
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < w && x / 8 < rowBytes; ++x) {
        if (f[y * w + x] >= 128) {
          rows[y * rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
      }
    }
  } else {
    const std::size_t planes = s.form == PictForm::direct ? 3 : 1;
    for (std::size_t p = 0; p < planes; ++p) {
      const auto f = makeField(content, s.width, s.height, seed + static_cast<std::uint32_t>(p));
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w && p * w + x < rowBytes; ++x) {
          rows[y * rowBytes + p * w + x] = f[y * w + x];
        }
      }
    }
  }
  return rows;
}

std::vector<std::uint8_t> makePlanes(std::uint32_t seed) {
  Prng rng(seed);
  std::vector<std::uint8_t> planes(768);
  for (auto& v : planes) {
    v = rng.byte();
  }
  return planes;
}

} // namespace vexlor::test
