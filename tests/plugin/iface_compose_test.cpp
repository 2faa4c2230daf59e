// Pictures that Mac programs wrote, composed on the canvas, through the
// exports: placed, cropped, masked and stretched records and JPEG strips
// come out with the header they describe, the same into memory and into a
// file, and J19's strips exactly as libjpeg decodes each.
#include "iface_support.h"
#include "support/jpeg_pictures.h"

namespace iface {
namespace {

Bytes sample(const char* name) {
  std::ifstream in(std::string(VEXLOR_REAL_PICTS) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Composed {
  std::int32_t header = 0;
  std::int32_t image = 0;
  FioImageHeader record{};
  Bytes dib;
};

Composed readComposed(const Bytes& file, bool toFile) {
  Composed r;
  TempFile pict(file);
  r.header = api().readHeader(pict.handle(), &r.record, 0);
  if (r.header == 0) {
    return r;
  }
  const std::size_t bytes = std::size_t{static_cast<std::uint16_t>(r.record.rowStride)} *
                            static_cast<std::uint16_t>(r.record.imageHeight);
  if (toFile) {
    TempFile out;
    FioImageTarget t = fileTarget(out);
    r.image = api().readImg(pict.handle(), &t);
    _llseek(out.handle(), 0, 0);
    r.dib = readAt(out.handle(), static_cast<UINT>(bytes));
  } else {
    HostBlock block(bytes);
    FioImageTarget t = memoryTarget(block);
    r.image = api().readImg(pict.handle(), &t);
    r.dib = block.get();
  }
  return r;
}

TEST(ComposedPictures, OpenWithTheirHeaderIntoMemoryAndFilesAlike) {
  const struct {
    const char* name;
    std::int16_t width, height, bitsPerPixel, dpi;
  } cases[] = {
      {"Picture14.pict", 404, 136, 24, 72},
      {"P564B1400.pict", 1745, 1022, 24, 360},
      {"J19.pict", 640, 480, 24, 72},
      {"1.pict", 622, 437, 8, 72},
      {"TRU256.PCT", 256, 64, 24, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = sample(c.name);
    const Composed memory = readComposed(file, false);
    ASSERT_EQ(memory.header, 1);
    EXPECT_EQ(memory.image, 1);
    EXPECT_EQ(memory.record.imageWidth, c.width);
    EXPECT_EQ(memory.record.imageHeight, c.height);
    EXPECT_EQ(memory.record.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(memory.record.xDpi, c.dpi);
    EXPECT_EQ(memory.record.yDpi, c.dpi);
    const Composed disk = readComposed(file, true);
    EXPECT_EQ(disk.image, 1);
    EXPECT_TRUE(disk.dib == memory.dib);
  }
}

// The JPEG streams of J19's three strips, in the order they stand, each
// from its start marker to its end marker.
std::vector<Bytes> jpegStrips(const Bytes& file) {
  std::vector<Bytes> strips;
  for (std::size_t i = 0; i + 3 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xD8 && file[i + 2] == 0xFF) {
      std::size_t end = i + 2;
      while (end + 1 < file.size() && !(file[end] == 0xFF && file[end + 1] == 0xD9)) {
        ++end;
      }
      strips.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(i),
                          file.begin() + static_cast<std::ptrdiff_t>(end + 2));
      i = end + 1;
    }
  }
  return strips;
}

TEST(ComposedPictures, JpegStripsComeOutAsLibjpegDecodesEach) {
  const Bytes file = sample("J19.pict");
  const std::vector<Bytes> strips = jpegStrips(file);
  ASSERT_EQ(strips.size(), 3u);
  Bytes expected; // blue first, top row first
  for (const Bytes& strip : strips) {
    const Bytes rows = vexlor::test::referenceRows(strip, true);
    expected.insert(expected.end(), rows.begin(), rows.end());
  }
  ASSERT_EQ(expected.size(), std::size_t{1920} * 480);
  const Composed r = readComposed(file, false);
  ASSERT_EQ(r.image, 1);
  Bytes got;
  for (std::size_t y = 480; y-- > 0;) {
    got.insert(got.end(), r.dib.begin() + static_cast<std::ptrdiff_t>(y * 1920),
               r.dib.begin() + static_cast<std::ptrdiff_t>(y * 1920 + 1920));
  }
  EXPECT_TRUE(got == expected);
}

} // namespace
} // namespace iface
