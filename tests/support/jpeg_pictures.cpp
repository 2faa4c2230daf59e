#include "support/jpeg_pictures.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <jpeglib.h>

namespace vexlor::test {
namespace {

std::uint8_t sample(const JpegShape& s, int x, int y, int c) {
  // Smooth ramps and a ring per component, with a little deterministic grain.
  std::uint32_t h = (s.seed * 2654435761u) ^ (static_cast<std::uint32_t>(x) * 73856093u +
                                                static_cast<std::uint32_t>(y) * 19349663u +
                                                static_cast<std::uint32_t>(c) * 83492791u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  const int grain = static_cast<int>(h & 15) - 8;
  const int dx = x - s.width / 2, dy = y - s.height / 2;
  const int ring = ((dx * dx + dy * dy) / (4 + c * 3)) % 96;
  const int ramp = (x * (120 + 40 * c)) / (s.width > 1 ? s.width : 1) + (y * 90) / (s.height > 1 ? s.height : 1);
  const int v = ramp + ring + grain + static_cast<int>(s.seed % 29);
  return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

JpegBytes encodeJpeg(const JpegShape& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outBytes = 0;
  jpeg_mem_dest(&c, &out, &outBytes);
  c.image_width = static_cast<JDIMENSION>(s.width);
  c.image_height = static_cast<JDIMENSION>(s.height);
  int components = 3;
  switch (s.colour) {
  case JpegColour::grey: components = 1; c.in_color_space = JCS_GRAYSCALE; break;
  case JpegColour::cmyk: components = 4; c.in_color_space = JCS_CMYK; break;
  default: c.in_color_space = JCS_RGB; break;
  }
  c.input_components = components;
  jpeg_set_defaults(&c);
  if (s.colour == JpegColour::rgb) {
    jpeg_set_colorspace(&c, JCS_RGB);
  }
  jpeg_set_quality(&c, s.quality, TRUE);
  if (s.colour == JpegColour::ycbcr || s.colour == JpegColour::rgb) {
    const int f = s.subsampled && s.colour == JpegColour::ycbcr ? 2 : 1;
    c.comp_info[0].h_samp_factor = f;
    c.comp_info[0].v_samp_factor = f;
    c.comp_info[1].h_samp_factor = c.comp_info[1].v_samp_factor = 1;
    c.comp_info[2].h_samp_factor = c.comp_info[2].v_samp_factor = 1;
  }
  std::vector<jpeg_scan_info> script;
  if (s.progressive && s.approximation > 0 && components == 1) {
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int k = 1; k < 64; ++k) {
      script.push_back({1, {0}, k, k, 0, s.approximation});
      for (int al = s.approximation; al > 0; --al) {
        script.push_back({1, {0}, k, k, al, al - 1});
      }
    }
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
  } else if (s.progressive) {
    jpeg_simple_progression(&c);
  }
  c.restart_in_rows = s.restartRows;
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(components));
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      for (int k = 0; k < components; ++k) {
        row[static_cast<std::size_t>(x * components + k)] = sample(s, x, y, k);
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  JpegBytes bytes(out, out + outBytes);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

JpegBytes referenceRows(const JpegBytes& jpeg, bool bgr) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
  if (cmyk) {
    d.out_color_space = JCS_CMYK;
  } else if (d.jpeg_color_space != JCS_GRAYSCALE) {
    d.out_color_space = bgr ? JCS_EXT_BGR : JCS_EXT_RGB;
  }
  jpeg_start_decompress(&d);
  const std::size_t w = d.output_width;
  const std::size_t n = static_cast<std::size_t>(d.output_components);
  std::vector<std::uint8_t> row(w * n);
  JpegBytes rows;
  const bool inverted = d.saw_Adobe_marker != 0;
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&d, &p, 1);
    if (!cmyk) {
      rows.insert(rows.end(), row.begin(), row.end());
      continue;
    }
    for (std::size_t x = 0; x < w; ++x) {
      unsigned v[4];
      for (std::size_t k = 0; k < 4; ++k) {
        v[k] = inverted ? row[4 * x + k] : 255u - row[4 * x + k];
      }
      std::uint8_t rgb[3];
      for (std::size_t k = 0; k < 3; ++k) {
        rgb[k] = static_cast<std::uint8_t>((v[k] * v[3] + 127u) / 255u);
      }
      if (bgr) {
        std::swap(rgb[0], rgb[2]);
      }
      rows.insert(rows.end(), rgb, rgb + 3);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return rows;
}

QuickTimeParams quickTimeParams(const JpegBytes& data, int width, int height) {
  QuickTimeParams q;
  q.data = data;
  q.width = width;
  q.height = height;
  return q;
}

namespace {

struct Out {
  std::vector<std::uint8_t> b;
  void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) { u8(v >> 8); u8(v); }
  void u32(std::uint32_t v) { u16(v >> 16); u16(v & 0xFFFF); }
  void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
  void rect(int t, int l, int bo, int r) { u16(static_cast<unsigned>(t)); u16(static_cast<unsigned>(l)); u16(static_cast<unsigned>(bo)); u16(static_cast<unsigned>(r)); }
};

} // namespace

BuiltQuickTime buildQuickTimePict(const QuickTimeParams& q) {
  Out o;
  BuiltQuickTime built;
  const int w = q.width, h = q.height;
  o.zeros(512);
  o.u16(0);
  o.rect(0, 0, h, w);
  o.u16(0x0011);
  o.u16(0x02FF);
  o.u16(0x0C00);
  o.u16(0xFFFE);
  o.u16(0);
  o.u32(0x00480000);
  o.u32(0x00480000);
  o.rect(0, 0, h, w);
  o.u32(0);
  if (q.stateOps) {
    o.u16(0x00A0); // ShortComment
    o.u16(100);
    o.u16(0x00A1); // LongComment of 6 bytes
    o.u16(200);
    o.u16(6);
    o.zeros(6);
    o.u16(0x001E); // DefHilite
    o.u16(0x0003); // TxFont
    o.u16(21);
    o.u16(0x0007); // PnSize
    o.u32(0x00010001);
    o.u16(0x001A); // RGBFgCol
    o.u16(0xFFFF);
    o.u16(0);
    o.u16(0);
    o.u16(0x000C); // Origin
    o.u32(0);
    o.u16(0x00D0); // reserved, long length
    o.u32(2);
    o.u16(0);
  }
  o.u16(0x0001);
  o.u16(10);
  o.rect(0, 0, h, w);

  built.record = o.b.size();
  o.u16(q.opcode);
  const std::uint64_t fixed = 68;
  const std::uint64_t idSize = 86 + q.colourTable.size() + q.idExtraBytes;
  const std::uint64_t length =
      fixed + q.matteBytes + (q.mask.empty() ? q.maskBytes : q.mask.size()) + idSize + q.data.size();
  o.u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(length) + q.lengthDelta));
  o.u16(0);                     // version
  const std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  for (std::uint32_t m : matrix) {
    o.u32(m);
  }
  o.u32(q.matteBytes);
  o.rect(0, 0, 0, 0);           // matteRect
  o.u16(0x0040);                // transfer mode
  o.rect(0, 0, h, w);           // srcRect
  o.u32(0x300);                 // accuracy
  o.u32(q.mask.empty() ? q.maskBytes : static_cast<std::uint32_t>(q.mask.size()));
  o.zeros(q.matteBytes);
  if (!q.mask.empty()) {
    o.b.insert(o.b.end(), q.mask.begin(), q.mask.end());
  } else if (q.maskBytes >= 10) {
    o.u16(10);
    o.rect(0, 0, h, w);
    o.zeros(q.maskBytes - 10);
  } else {
    o.zeros(q.maskBytes);
  }
  built.description = o.b.size();
  o.u32(static_cast<std::uint32_t>(idSize));
  o.u32(q.codec);
  o.zeros(6);
  o.u16(0); // dataRefIndex
  o.u16(1); // version
  o.u16(1); // revisionLevel
  o.u32(0x6170706C); // 'appl'
  o.u32(0);
  o.u32(0x300);
  o.u16(static_cast<unsigned>(q.descWidth != 0 ? q.descWidth : w));
  o.u16(static_cast<unsigned>(q.descHeight != 0 ? q.descHeight : h));
  o.u32(0x00480000);
  o.u32(0x00480000);
  o.u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(q.data.size()) + q.dataSizeDelta));
  o.u16(1); // frameCount
  o.u8(11);
  const char name[] = "Photo - JPEG";
  for (int i = 0; i < 31; ++i) {
    o.u8(i < 11 ? static_cast<unsigned char>(name[i]) : 0);
  }
  o.u16(q.depth);
  o.u16(q.colourTable.empty() ? 0xFFFF : 0); // clutID: 0, the table follows
  o.b.insert(o.b.end(), q.colourTable.begin(), q.colourTable.end());
  o.zeros(q.idExtraBytes);
  built.data = o.b.size();
  o.b.insert(o.b.end(), q.data.begin(), q.data.end());
  if ((o.b.size() - 512) % 2 != 0) {
    o.u8(0);
  }

  if (q.placeholder) {
    // An all-black DirectBitsRect, as ImageMagick writes after its record.
    o.u16(0x009A);
    o.u32(0xFF);
    o.u16(0x8000 | static_cast<unsigned>(4 * w));
    o.rect(0, 0, h, w);
    o.u16(0);
    o.u16(4);
    o.u32(0);
    o.u32(0x00480000);
    o.u32(0x00480000);
    o.u16(16);
    o.u16(32);
    o.u16(3);
    o.u16(8);
    o.u32(0);
    o.u32(0);
    o.u32(0);
    o.rect(0, 0, h, w);
    o.rect(0, 0, h, w);
    o.u16(0x0040);
    const std::size_t rowBytes = static_cast<std::size_t>(3 * w);
    for (int y = 0; y < h; ++y) {
      // PackBits runs of zeros: 128 bytes per two-byte packet.
      std::vector<std::uint8_t> packed;
      for (std::size_t left = rowBytes; left != 0;) {
        const std::size_t n = left < 128 ? left : 128;
        if (n == 1) {
          packed.push_back(0);
          packed.push_back(0);
        } else {
          packed.push_back(static_cast<std::uint8_t>(257 - n));
          packed.push_back(0);
        }
        left -= n;
      }
      if (rowBytes > 250) {
        o.u16(static_cast<unsigned>(packed.size()));
      } else {
        o.u8(static_cast<unsigned>(packed.size()));
      }
      o.b.insert(o.b.end(), packed.begin(), packed.end());
    }
    if ((o.b.size() - 512) % 2 != 0) {
      o.u8(0);
    }
  }
  o.u16(0x00FF);
  built.bytes = std::move(o.b);
  return built;
}

std::size_t jpegFrameSizeOffset(const JpegBytes& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) {
      return 0;
    }
    const unsigned marker = jpeg[i + 1];
    const std::size_t length = (std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      return i + 5;
    }
    i += 2 + length;
  }
  return 0;
}

} // namespace vexlor::test
