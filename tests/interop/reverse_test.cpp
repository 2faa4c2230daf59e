// What ImageMagick and GraphicsMagick write, read here. Each peer, run as a
// black box, converts a source made in code (a PPM, or a PAM with an alpha
// channel) into PICT in each of its forms: 8-bit palette and 32-bit direct
// colour, each from opaque sources and from sources with transparency, at
// many widths (rows of under 8 bytes, up to and past the one-byte counts).
// The plug-in's read exports must deliver the source's colours exactly: the
// alpha plane is dropped, and each pixel keeps the colour it had.
//
// Tests skip, saying so, when a peer is not installed (scripts/setup
// installs both).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "hostile/plugin_host.h"
#include "support/pictures.h"

namespace {

using vexlor::host::Bytes;
using vexlor::test::Prng;

struct Peer {
  const char* name;
  const char* program; // checked for before the peer is run
  const char* command; // the conversion command, before its arguments
};

const Peer kImageMagick{"ImageMagick", "/usr/bin/convert", "/usr/bin/convert"};
const Peer kGraphicsMagick{"GraphicsMagick", "/usr/bin/gm", "/usr/bin/gm convert"};

enum class Form { palette, paletteAlpha, direct, directAlpha };

const char* formName(Form f) {
  switch (f) {
  case Form::palette: return "palette";
  case Form::paletteAlpha: return "palette_alpha";
  case Form::direct: return "direct";
  case Form::directAlpha: return "direct_alpha";
  }
  return "";
}

// The peer's options for the form. GraphicsMagick names the alpha types
// "Matte"; its palette with transparency it writes as 32-bit direct colour
// with an alpha plane, ImageMagick as an 8-bit palette without one.
std::string options(const Peer& peer, Form f) {
  const bool gm = &peer == &kGraphicsMagick;
  switch (f) {
  case Form::palette: return "-type Palette";
  case Form::paletteAlpha: return gm ? "-type PaletteMatte" : "-type PaletteAlpha";
  case Form::direct: return "-type TrueColor";
  case Form::directAlpha: return gm ? "-type TrueColorMatte" : "-type TrueColorAlpha";
  }
  return "";
}

struct Case {
  const Peer* peer;
  Form form;
  int width;
};

std::string caseName(const Case& c) {
  return std::string(c.peer->name) + "_" + formName(c.form) + "_" + std::to_string(c.width);
}

void PrintTo(const Case& c, std::ostream* os) { *os << caseName(c); }

// Widths around the edges that matter for both forms: rows under 8 bytes
// (1 and 2 pixels of 32 bits, up to 7 of 8), the count widths the peers
// choose (unpacked rows of 200 bytes and more), QuickDraw's (PixMap rowBytes
// above 250), and on to 300.
constexpr int kWidths[] = {1,  2,  3,  4,  5,  7,  8,  9,  16, 17, 33,  49,  50,  51,  62,  63,  64,
                           66, 67, 70, 83, 84, 99, 127, 128, 150, 199, 200, 201, 220, 250, 251, 252, 300};
constexpr int kHeight = 3;

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Peer* peer : {&kImageMagick, &kGraphicsMagick}) {
    for (const Form f : {Form::palette, Form::paletteAlpha, Form::direct, Form::directAlpha}) {
      for (const int w : kWidths) {
        out.push_back({peer, f, w});
      }
    }
  }
  return out;
}

bool alphaForm(Form f) { return f == Form::paletteAlpha || f == Form::directAlpha; }

// The source: red, green, blue and alpha per pixel, top row first. Palette
// forms draw from 40 colours; alpha runs from 0 to 255, fully transparent
// and fully opaque pixels included. A palette with transparency gets only
// those two: ImageMagick's quantizer merges colours of partial alpha into
// new ones, so their colours are no longer the source's in its file.
Bytes makeSource(const Case& c) {
  Prng prng(static_cast<std::uint64_t>(c.width) * 31 + static_cast<std::uint64_t>(c.form));
  const bool palette = c.form == Form::palette || c.form == Form::paletteAlpha;
  std::vector<std::uint8_t> colours;
  for (int i = 0; i < 3 * 40; ++i) {
    colours.push_back(prng.byte());
  }
  Bytes px;
  for (int i = 0; i < c.width * kHeight; ++i) {
    const std::size_t k = 3 * prng.below(40);
    for (std::size_t j = 0; j < 3; ++j) {
      px.push_back(palette ? colours[k + j] : prng.byte());
    }
    const std::uint32_t a = prng.below(4);
    const bool partial = c.form == Form::directAlpha && a >= 2;
    px.push_back(!alphaForm(c.form) ? 255 : partial ? prng.byte() : a == 0 ? 0 : 255);
  }
  return px;
}

// A PAM of the source, with its alpha channel when the form has one, else
// a PPM.
Bytes sourceFile(const Case& c, const Bytes& px) {
  const std::string size = std::to_string(c.width) + " " + std::to_string(kHeight);
  const bool alpha = alphaForm(c.form);
  const std::string head = alpha ? "P7\nWIDTH " + std::to_string(c.width) + "\nHEIGHT " + std::to_string(kHeight) +
                                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                 : "P6\n" + size + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (std::size_t i = 0; i < px.size(); i += 4) {
    out.insert(out.end(), px.begin() + static_cast<std::ptrdiff_t>(i),
               px.begin() + static_cast<std::ptrdiff_t>(i + (alpha ? 4 : 3)));
  }
  return out;
}

// The plug-in's reading as red, green, blue per pixel, top row first.
Bytes readWithPlugin(const Bytes& pict, vexlor::host::ReadResult& r) {
  r = vexlor::host::readPicture(pict);
  Bytes out;
  if (r.header != 1 || r.image != 1) {
    return out;
  }
  const std::size_t stride = static_cast<std::uint16_t>(r.h.rowStride);
  const int w = r.h.imageWidth;
  const int h = r.h.imageHeight;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = r.bitmap.data() + stride * static_cast<std::size_t>(h - 1 - y);
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
      if (r.h.bitsPerPixel == 24) {
        out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        continue;
      }
      const std::size_t at = 3 * std::size_t{row[x]};
      if (r.h.bitsPerPixel != 8 || at + 3 > r.headerPalette.size()) {
        return {};
      }
      out.insert(out.end(), r.headerPalette.begin() + static_cast<std::ptrdiff_t>(at),
                 r.headerPalette.begin() + static_cast<std::ptrdiff_t>(at + 3));
    }
  }
  return out;
}

class TheirPicturesHere : public ::testing::TestWithParam<Case> {};

TEST_P(TheirPicturesHere, ReadExactly) {
  const Case c = GetParam();
  if (access(c.peer->program, X_OK) != 0) {
    GTEST_SKIP() << c.peer->program << " is not installed (scripts/setup installs it)";
  }
  const Bytes px = makeSource(c);
  vexlor::host::Folder folder;
  const std::string src = folder.path(alphaForm(c.form) ? "source.pam" : "source.ppm");
  const std::string pict = folder.path("theirs.pct");
  vexlor::host::writeFile(src, sourceFile(c, px));
  // Our own file names only: the shell sees nothing it could misread.
  const std::string command =
      std::string(c.peer->command) + " " + src + " " + options(*c.peer, c.form) + " " + pict + " 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  const Bytes file = vexlor::host::readFile(pict);
  // A palette picture holds no alpha: what the peer puts in the place of a
  // fully transparent pixel is its own choice, and its own reading of the
  // file says what that is.
  Bytes peerReading;
  const bool paletteOfAlpha = c.form == Form::paletteAlpha && file.size() > 565 &&
                              vexlor::host::Bytes(file.begin() + 564, file.begin() + 566) == Bytes{0x00, 0x98};
  if (paletteOfAlpha) {
    const std::string raw = folder.path("theirs.rgb");
    const std::string decode =
        std::string(c.peer->command) + " " + pict + " -depth 8 rgb:" + raw + " 2>/dev/null";
    // A peer that cannot read its file back is no witness (below).
    const int decoded = std::system(decode.c_str());
    if (decoded != -1 && WIFEXITED(decoded) && WEXITSTATUS(decoded) == 0) {
      peerReading = vexlor::host::readFile(raw);
    }
    std::remove(raw.c_str());
  }
  std::remove(src.c_str());
  std::remove(pict.c_str());

  vexlor::host::ReadResult r;
  const Bytes got = readWithPlugin(file, r);
  ASSERT_EQ(r.header, 1) << "the header was refused";
  EXPECT_EQ(r.h.imageWidth, c.width);
  EXPECT_EQ(r.h.imageHeight, kHeight);
  ASSERT_EQ(r.image, 1) << "the pixels were refused";
  // The peer's reading is a witness only where it reads every other pixel
  // of its own file as the source has it.
  const auto same = [](const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  };
  bool witness = paletteOfAlpha && peerReading.size() == px.size() / 4 * 3;
  for (std::size_t i = 0; witness && i < px.size(); i += 4) {
    witness = px[i + 3] == 0 || same(&px[i], &peerReading[i / 4 * 3]);
  }
  ASSERT_EQ(got.size(), px.size() / 4 * 3);
  std::size_t wrong = 0;
  std::size_t transparent = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint8_t* mine = &got[i / 4 * 3];
    if (paletteOfAlpha && px[i + 3] == 0) {
      ++transparent;
      wrong += witness && !same(mine, &peerReading[i / 4 * 3]) ? 1 : 0;
      continue;
    }
    wrong += same(mine, &px[i]) ? 0 : 1;
  }
  if (transparent != 0) {
    std::cout << caseName(c) << ": a palette holds no alpha; " << transparent << " fully transparent pixels "
              << (witness ? "compared with the peer's own reading of its file"
                          : "not compared: the peer cannot read its own file back here (rows under 8 bytes)")
              << "\n";
  }
  EXPECT_EQ(wrong, 0u) << "pixels of other colours than the source's";
  EXPECT_TRUE(r.clean) << r.leftovers;
}

INSTANTIATE_TEST_SUITE_P(Peers, TheirPicturesHere, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return caseName(param.param); });

} // namespace
