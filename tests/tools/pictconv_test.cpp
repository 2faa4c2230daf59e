// pictconv end to end: the built binary, with the plug-in beside it, on
// files made here. Pixels are checked exactly, and the BMP and PNG files it
// writes are also decoded by ImageMagick as an independent reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/jpeg_pictures.h"
#include "support/mac_containers.h"
#include "support/pictconv_files.h"
#include "support/scratch_dir.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/demo.h"
#include "tools/pictconv/netpbm.h"
#include "tools/pictconv/png_io.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {
namespace fs = std::filesystem;
using testfiles::picture;
using testfiles::slurp;
using testfiles::spit;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::vector<std::uint8_t> bytesOf(const fs::path &path) {
  const std::string s = slurp(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

class Pictconv : public testfiles::ScratchDirTest {
protected:
  fs::path at(const std::string &name) const { return dir_ / name; }

  Outcome run(const std::string &args, const std::string &env = "") const {
    return shell(env + " " + PICTCONV_BINARY + std::string(" ") + args + " >" +
                 (dir_ / "stdout.txt").string() + " </dev/null");
  }

  // A shell command line (pipes, redirections) with "pictconv" in it: its
  // status and what went to standard error (and to stdout.txt, if it went there).
  Outcome shell(std::string command) const {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    for (std::size_t at = 0; (at = command.find("pictconv ", at)) != std::string::npos;) {
      if (at == 0 || command[at - 1] == ' ' || command[at - 1] == '|') {
        command.replace(at, 8, PICTCONV_BINARY);
        at += std::strlen(PICTCONV_BINARY);
      } else {
        at += 9;
      }
    }
    command = "{ " + command + "; } 2>" + err.string();
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // What is in the directory besides what the test put there.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A BMP file of the raster at the given depth, bottom-up, as the tool writes them.
  fs::path writeBmp(const std::string &name, const Raster &raster, Depth depth) const {
    std::string error;
    const std::optional<Dib> dib = toDib(raster, depth, error);
    EXPECT_TRUE(dib) << error;
    std::vector<std::uint8_t> file = bmpHeaders(dib->width, dib->height, dib->bitsPerPixel,
                                                dib->palette, raster.xDpi, raster.yDpi);
    file.insert(file.end(), dib->bits.begin(), dib->bits.end());
    spit(at(name), file.data(), file.size());
    return at(name);
  }

  fs::path writePngFile(const std::string &name, const Raster &raster, int bits) const {
    std::string error;
    EXPECT_TRUE(writePng(at(name).string(), raster, bits, error)) << error;
    return at(name);
  }

  // The file as decoded by pictconv's own readers.
  Raster decoded(const fs::path &path) const {
    std::string error;
    const std::vector<std::uint8_t> bytes = bytesOf(path);
    if (looksLikePng(bytes)) {
      PngInfo info;
      std::optional<Raster> r = readPng(path.string(), info, false, error);
      EXPECT_TRUE(r) << error;
      return r ? *r : Raster{};
    }
    if (looksLikeNetpbm(bytes)) {
      std::optional<Raster> r = readNetpbm(bytes, error);
      EXPECT_TRUE(r) << path << ": " << error;
      return r ? *r : Raster{};
    }
    const std::optional<BmpInfo> info = parseBmp(bytes, bytes.size(), error);
    EXPECT_TRUE(info) << path << ": " << error;
    if (!info) {
      return Raster{};
    }
    std::optional<Raster> r = decodeBmp(*info, bytes, Rgb{255, 255, 255}, error);
    EXPECT_TRUE(r) << path << ": " << error;
    return r ? *r : Raster{};
  }

  // ImageMagick's reading of the file's pixels matches the raster's colours.
  void expectPeerReads(const fs::path &path, const Raster &want) const {
    const fs::path raw = dir_ / "peer.rgb";
    const std::string command =
        "/usr/bin/convert " + path.string() + " -depth 8 rgb:" + raw.string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> rgb = bytesOf(raw);
    fs::remove(raw);
    ASSERT_EQ(rgb.size(), 3 * std::size_t(want.width) * std::size_t(want.height)) << path;
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const std::size_t i = 3 * (std::size_t(y) * std::size_t(want.width) + std::size_t(x));
        const Rgb c = want.at(x, y);
        ASSERT_EQ((Rgb{rgb[i], rgb[i + 1], rgb[i + 2]}), c) << path << " at " << x << "," << y;
      }
    }
  }

  // Converts in → out and checks that out holds exactly want's colours.
  void convertAndCheck(const fs::path &in, const std::string &outName, const Raster &want,
                       const std::string &options = "") const {
    const Outcome r = run(options + " " + in.string() + " " + at(outName).string());
    ASSERT_EQ(r.status, 0) << in << " -> " << outName << ": " << r.err;
    if (outName.ends_with(".pct")) {
      return;
    }
    EXPECT_EQ(firstDifference(want, decoded(at(outName))), "") << outName;
    expectPeerReads(at(outName), want);
  }
};

TEST_F(Pictconv, EachKindRoundTripsThroughPictToBmpAndPng) {
  for (const auto &[bits, depth] : std::vector<std::pair<int, Depth>>{
           {1, Depth::bilevel}, {8, Depth::indexed}, {24, Depth::direct}}) {
    SCOPED_TRACE(bits);
    const Raster source = picture(bits, 37, 21);
    const std::string k = std::to_string(bits);
    // BMP in the form the plug-in reads directly, and PNG, both to PICT.
    const fs::path bmp = writeBmp("in" + k + ".bmp", source, depth);
    const fs::path png = writePngFile("in" + k + ".png", source, bits);
    convertAndCheck(bmp, "from_bmp" + k + ".pct", source);
    convertAndCheck(png, "from_png" + k + ".pct", source);
    // PICT to BMP (rows placed in the file by the plug-in) and to PNG.
    for (const std::string from : {"from_bmp", "from_png"}) {
      const fs::path pict = at(from + k + ".pct");
      convertAndCheck(pict, from + k + "_out.bmp", source);
      convertAndCheck(pict, from + k + "_out.png", source);
    }
    const Outcome info = run("info " + at("from_png" + k + ".pct").string());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("PICT ") + kindName(bits) + ", 37 x 21, " + k +
                            (bits == 1 ? " bit" : " bits") + " per pixel"),
              std::string::npos)
        << info.out;
  }
}

TEST_F(Pictconv, BmpFormsThePluginCannotReadInPlaceAreConverted) {
  struct Case {
    const char *name;
    int bits;
    const char *kind;
    const char *magick; // how ImageMagick writes the source BMP
  };
  // ImageMagick writes these forms; the tool decodes them itself and hands
  // the plug-in a bottom-up DIB from memory.
  const Raster colours = picture(24, 29, 11);
  const Raster sixteen = picture(4, 29, 11);
  const fs::path ppm = at("colours.ppm");
  {
    std::string text = "P6\n29 11\n255\n";
    text.append(colours.pixels.begin(), colours.pixels.end());
    spit(ppm, text.data(), text.size());
  }
  const fs::path four = at("four.bmp");
  {
    const fs::path raw = at("sixteen.ppm");
    std::string text = "P6\n29 11\n255\n";
    for (int y = 0; y < 11; ++y) {
      for (int x = 0; x < 29; ++x) {
        const Rgb c = sixteen.at(x, y);
        text += char(c.r), text += char(c.g), text += char(c.b);
      }
    }
    spit(raw, text.data(), text.size());
    ASSERT_EQ(std::system(("/usr/bin/convert " + raw.string() +
                           " -type Palette -colors 16 BMP3:" + four.string())
                              .c_str()),
              0);
  }
  const fs::path thirtyTwo = at("argb.bmp");
  ASSERT_EQ(std::system(("/usr/bin/convert " + ppm.string() +
                         " -alpha on -define bmp:format=bmp4 -type TrueColorAlpha BMP:" +
                         thirtyTwo.string())
                            .c_str()),
            0);
  // Top-down: the same 24-bit rows in file order, height negated.
  const fs::path topDown = at("topdown.bmp");
  {
    std::string error;
    std::optional<Dib> dib = toDib(colours, Depth::direct, error);
    ASSERT_TRUE(dib);
    std::vector<std::uint8_t> file = bmpHeaders(29, 11, 24, {}, 72, 72);
    const std::int32_t negative = -11;
    std::memcpy(file.data() + 22, &negative, 4);
    for (int row = 10; row >= 0; --row) {
      file.insert(file.end(), dib->bits.begin() + row * std::ptrdiff_t(dib->stride),
                  dib->bits.begin() + (row + 1) * std::ptrdiff_t(dib->stride));
    }
    spit(topDown, file.data(), file.size());
  }
  const struct {
    fs::path file;
    int bits;
    const Raster &want;
    const char *kind;
  } cases[] = {
      {four, 4, sixteen, "indexed"},
      {thirtyTwo, 32, colours, "direct colour"},
      {topDown, 24, colours, "direct colour"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.string());
    const Outcome info = run("info " + c.file.string());
    ASSERT_EQ(info.status, 0) << info.err;
    ASSERT_NE(info.out.find(std::to_string(c.bits) + " bits per pixel"), std::string::npos)
        << info.out;
    const std::string stem = c.file.stem().string();
    convertAndCheck(c.file, stem + ".pct", c.want);
    const Outcome pictInfo = run("info " + at(stem + ".pct").string());
    EXPECT_NE(pictInfo.out.find(std::string("PICT ") + c.kind), std::string::npos) << pictInfo.out;
    convertAndCheck(at(stem + ".pct"), stem + "_back.png", c.want);
  }
}

TEST_F(Pictconv, DepthOverrideAndItsErrors) {
  // 24-bit BMP with only four colours: indexed or direct on request.
  Raster four = picture(24, 16, 8);
  for (std::size_t i = 0; i < four.pixels.size(); ++i) {
    four.pixels[i] = std::uint8_t((i / 3 % 4) * 60);
  }
  const fs::path bmp = writeBmp("four.bmp", four, Depth::direct);
  convertAndCheck(bmp, "as8.pct", four, "--depth 8");
  EXPECT_NE(run("info " + at("as8.pct").string()).out.find("PICT indexed"), std::string::npos);
  convertAndCheck(at("as8.pct"), "as8.bmp", four);
  convertAndCheck(at("as8.pct"), "as24.pct", four, "--depth 24");
  EXPECT_NE(run("info " + at("as24.pct").string()).out.find("PICT direct colour"),
            std::string::npos);

  Outcome r = run("--depth 1 " + bmp.string() + " " + at("as1.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("four.bmp: pixels: the picture has more than 2 colours"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(at("as1.pct")));

  const Raster many = picture(24, 30, 30);
  const fs::path full = writeBmp("many.bmp", many, Depth::direct);
  r = run("--depth=8 " + full.string() + " " + at("many.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("more than 256 colours"), std::string::npos) << r.err;

  for (const std::string bad :
       {"--depth 4 a.bmp b.pct", "--depth", "--depth 8 a.pct b.bmp", "--to png --depth 8 a.pct"}) {
    r = run(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("depth"), std::string::npos) << bad << ": " << r.err;
  }
}

TEST_F(Pictconv, ResolutionIsCarriedBothWays) {
  Raster source = picture(8, 10, 10);
  source.xDpi = 300;
  source.yDpi = 150;
  const fs::path bmp = writeBmp("in.bmp", source, Depth::indexed);
  ASSERT_EQ(run(bmp.string() + " " + at("a.pct").string()).status, 0);
  EXPECT_NE(run("info " + at("a.pct").string()).out.find("300 x 150 dpi"), std::string::npos);
  ASSERT_EQ(run(at("a.pct").string() + " " + at("a.png").string()).status, 0);
  ASSERT_EQ(run(at("a.pct").string() + " " + at("a.bmp").string()).status, 0);
  EXPECT_NE(run("info " + at("a.png").string()).out.find("300 x 150 dpi"), std::string::npos);
  EXPECT_NE(run("info " + at("a.bmp").string()).out.find("300 x 150 dpi"), std::string::npos);
  ASSERT_EQ(run(at("a.png").string() + " " + at("b.pct").string()).status, 0);
  EXPECT_NE(run("info " + at("b.pct").string()).out.find("300 x 150 dpi"), std::string::npos);
}

TEST_F(Pictconv, PictFromAnotherWriterAndWithoutPreamble) {
  // netpbm's ppmtopict writes an indexed picture with a short colour table.
  const Raster source = picture(24, 23, 9);
  Raster few = source;
  for (std::size_t i = 0; i < few.pixels.size(); ++i) {
    few.pixels[i] = std::uint8_t(few.pixels[i] & 0xC0);
  }
  std::string text = "P6\n23 9\n255\n";
  text.append(few.pixels.begin(), few.pixels.end());
  spit(at("few.ppm"), text.data(), text.size());
  ASSERT_EQ(std::system(("ppmtopict " + at("few.ppm").string() + " >" + at("netpbm.pct").string() +
                         " 2>/dev/null")
                            .c_str()),
            0);
  convertAndCheck(at("netpbm.pct"), "netpbm.bmp", few);

  // The same picture cut out of its file as a resource would hold it.
  const std::vector<std::uint8_t> whole = bytesOf(at("netpbm.pct"));
  spit(at("bare.pct"), whole.data() + 512, whole.size() - 512);
  const Outcome info = run("info " + at("bare.pct").string());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("PICT indexed, 23 x 9"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("no preamble"), std::string::npos) << info.out;
  EXPECT_EQ(run("info " + at("netpbm.pct").string()).out.find("no preamble"), std::string::npos);
  convertAndCheck(at("bare.pct"), "bare.bmp", few);
  convertAndCheck(at("bare.pct"), "bare.png", few);
}

TEST_F(Pictconv, InfoReportsEachFileAndFailsForBadOnes) {
  const fs::path bmp = writeBmp("a.bmp", picture(1, 17, 3), Depth::bilevel);
  ASSERT_EQ(run(bmp.string() + " " + at("a.pct").string()).status, 0);
  spit(at("junk.pct"), "this is no picture at all, not even close to one", 48);
  std::vector<std::uint8_t> cut = bytesOf(bmp);
  cut.resize(cut.size() - 5);
  spit(at("cut.bmp"), cut.data(), cut.size());

  Outcome r = run("info " + at("a.pct").string() + " " + bmp.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      at("a.pct").string() +
          ": PICT bilevel, 17 x 3, 1 bit per pixel, 72 x 72 dpi, row stride 4, palette 2 "
          "entries\n" +
          bmp.string() +
          ": BMP bilevel, 17 x 3, 1 bit per pixel, 72 x 72 dpi, row stride 4, palette 2 entries, "
          "bottom-up\n");

  r = run("info " + at("junk.pct").string() + " " + at("a.pct").string() + " " +
          at("cut.bmp").string() + " " + at("none.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("a.pct: PICT bilevel"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("junk.pct: input: a text file, not a picture; pictconv reads "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("cut.bmp: header: BMP pixel array runs past the end of the file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("none.pct: input: cannot open"), std::string::npos) << r.err;
}

TEST_F(Pictconv, SeveralInputsConvertEvenWithABadOneAmongThem) {
  ASSERT_EQ(run(writeBmp("one.bmp", picture(8, 5, 5), Depth::indexed).string() + " " +
                at("one.pct").string())
                .status,
            0);
  ASSERT_EQ(run(writeBmp("two.bmp", picture(24, 6, 4), Depth::direct).string() + " " +
                at("two.pct").string())
                .status,
            0);
  spit(at("bad.pct"), "nothing", 7);
  const Outcome r = run("--to png -o " + at("out").string() + " " + at("one.pct").string() + " " +
                        at("bad.pct").string() + " " + at("two.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.pct: input: a text file, not a picture"), std::string::npos) << r.err;
  EXPECT_EQ(firstDifference(picture(8, 5, 5), decoded(at("out/one.png"))), "");
  EXPECT_EQ(firstDifference(picture(24, 6, 4), decoded(at("out/two.png"))), "");
  EXPECT_FALSE(fs::exists(at("out/bad.png")));
  EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 2);
}

// Two inputs of a batch that would become one output refuse the whole
// batch before anything is written, whichever of them could be read: with
// the unreadable one first, the readable one's picture would be lost, with
// it last, the output would be replaced or kept by chance.
TEST_F(Pictconv, ABatchWhoseInputsShareAnOutputConvertsNothing) {
  ASSERT_EQ(run(writeBmp("source.bmp", picture(8, 5, 5), Depth::indexed).string() + " " +
                at("MARBLES.PCT").string())
                .status,
            0);
  fs::create_directories(at("a"));
  fs::copy_file(at("MARBLES.PCT"), at("a/MARBLES.PCT"));
  fs::copy_file(at("MARBLES.PCT"), at("marbles.pct"));
  const auto jpeg = vexlor::test::encodeJpeg(vexlor::test::JpegShape{});
  spit(at("MARBLES.MAC"), jpeg.data(), jpeg.size());
  spit(at("x.bmp"), "BM", 2);

  const std::string out = at("out").string();
  const std::string png = out + "/MARBLES.png";
  const std::string mac = at("MARBLES.MAC").string();
  const std::string pct = at("MARBLES.PCT").string();
  const std::string other = at("a/MARBLES.PCT").string();
  const struct Case {
    const char *name;
    std::vector<std::string> inputs;
    std::vector<std::string> lines; // each said; none when the batch runs
  } cases[] = {
      {"the unreadable input first", {mac, pct},
       {mac + " and " + pct + " would both become " + png}},
      {"the readable input first", {pct, mac},
       {pct + " and " + mac + " would both become " + png}},
      {"three inputs from two folders, among others",
       {at("x.bmp").string(), pct, other, mac},
       {pct + ", " + other + " and " + mac + " would all become " + png}},
      {"one input named twice", {pct, pct},
       {pct + " is named 2 times; it would become " + png + " each time"}},
      {"two pairs", {pct, at("x.bmp").string(), mac, at("x.bmp").string()},
       {pct + " and " + mac + " would both become " + png,
        at("x.bmp").string() + " is named 2 times; it would become " + out + "/x.png each time"}},
      {"names that differ in letter case only are two files here",
       {pct, at("marbles.pct").string()},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(at("out"));
    std::string list;
    for (const std::string &in : c.inputs) {
      list += " " + in;
    }
    const Outcome r = run("-j 2 --to png -o " + out + list);
    if (c.lines.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(firstDifference(picture(8, 5, 5), decoded(at("out/MARBLES.png"))), "");
      EXPECT_EQ(firstDifference(picture(8, 5, 5), decoded(at("out/marbles.png"))), "");
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.err;
    std::string want;
    for (const std::string &line : c.lines) {
      want += "pictconv: " + line + "\n";
    }
    want += "pictconv: nothing was converted: each input of --to needs an output name of its own\n";
    EXPECT_EQ(r.err, want);
    EXPECT_FALSE(fs::exists(at("out")));
  }
}

// An input in a format pictconv does not read is named for what it is, in
// each of the forms that read inputs, and nothing is written; a PICT whose
// preamble happens to begin like one of those formats is still a PICT.
TEST_F(Pictconv, AnInputOfAnotherFormatIsNamedForWhatItIs) {
  const Raster source = picture(24, 6, 4);
  ASSERT_EQ(
      run(writeBmp("source.bmp", source, Depth::direct).string() + " " + at("source.pct").string())
          .status,
      0);
  std::vector<std::uint8_t> pict = bytesOf(at("source.pct"));
  for (const std::string &magic : {std::string("\xFF\xD8\xFF\xE0", 4), std::string("GIF89a"),
                                   std::string("II*\0", 4), std::string("%PDF-1.4")}) {
    std::copy(magic.begin(), magic.end(), pict.begin());
    spit(at("preamble.pct"), pict.data(), pict.size());
    convertAndCheck(at("preamble.pct"), "preamble.bmp", source);
  }

  const auto jpeg = vexlor::test::encodeJpeg(vexlor::test::JpegShape{});
  spit(at("photo.jpg"), jpeg.data(), jpeg.size());
  for (const char *peer : {"photo.tif", "photo.gif"}) {
    const std::string command =
        "/usr/bin/convert " + at("photo.jpg").string() + " " + at(peer).string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  spit(at("notes.pct"), "a picture of the harbour, to be drawn\n", 38);
  spit(at("empty.pct"), "", 0);
  const struct Case {
    const char *file;
    const char *what;
  } cases[] = {
      {"photo.jpg", "a JPEG file"},
      {"photo.tif", "a TIFF file"},
      {"photo.gif", "a GIF file"},
      {"notes.pct", "a text file, not a picture"},
      {"empty.pct", "an empty file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = at(c.file).string();
    const std::string want = "pictconv: " + in + ": input: " + c.what +
                             "; pictconv reads PICT, BMP, PNG, PBM, PGM and PPM, and the PICTs of "
                             "Mac files (resource forks, AppleSingle, AppleDouble, MacBinary, "
                             "BinHex)\n";
    for (const std::string &command :
         {in + " " + at("out.pct").string(), "info " + in,
          "--to pct -o " + at("out").string() + " " + in, in + " " + at("out.png").string()}) {
      const Outcome r = run(command);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.err, want) << command;
    }
    EXPECT_FALSE(fs::exists(at("out.pct")));
    EXPECT_FALSE(fs::exists(at("out.png")));
    EXPECT_TRUE(fs::is_empty(at("out")));
  }
}

TEST_F(Pictconv, FailuresAndStopsLeaveNoOutputAndKeepExistingFiles) {
  const Raster source = picture(24, 40, 40);
  const fs::path bmp = writeBmp("big.bmp", source, Depth::direct);
  ASSERT_EQ(run(bmp.string() + " " + at("big.pct").string()).status, 0);
  std::vector<std::uint8_t> pict = bytesOf(at("big.pct"));
  pict.resize(pict.size() / 2);
  spit(at("cut.pct"), pict.data(), pict.size());
  spit(at("keep.bmp"), "keep", 4);
  spit(at("keep.pct"), "keep", 4);
  const std::vector<std::string> before = files();

  // Rows missing: the pixels fail, the existing file stays as it was.
  Outcome r = run(at("cut.pct").string() + " " + at("keep.bmp").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.pct: pixels:"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(at("keep.bmp")), "keep");

  // The plug-in would read a BMP's missing rows as whatever its buffer held:
  // a pixel array that runs past the end of the file is refused first.
  std::vector<std::uint8_t> shortBmp = bytesOf(bmp);
  shortBmp.resize(shortBmp.size() - 100);
  spit(at("short.bmp"), shortBmp.data(), shortBmp.size());
  r = run(at("short.bmp").string() + " " + at("keep.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("short.bmp: header: BMP pixel array runs past the end of the file"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(at("keep.pct")), "keep");
  fs::remove(at("short.bmp"));

  // Rows that cannot be written into the BMP file (its size limited here)
  // fail the conversion, whether the plug-in notices or the file's length
  // tells, and the short file never takes the target's place.
  r = run(at("big.pct").string() + " " + at("keep.bmp").string(), "trap '' XFSZ; ulimit -f 4;");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("keep.bmp: output: cannot write: File too large"), std::string::npos)
      << r.err;
  EXPECT_EQ(slurp(at("keep.bmp")), "keep");

  // Ctrl-C at row 8 of a read into a BMP file and of a save from one. Both
  // transfers report progress only because their BMP side is a file: a stop
  // here also shows that the BMP is handed to the plug-in as a file.
  const std::string stop = "PICTCONV_TEST_INTERRUPT_ROW=8";
  r = run(at("big.pct").string() + " " + at("keep.bmp").string(), stop);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(at("keep.bmp")), "keep");
  r = run(bmp.string() + " " + at("keep.pct").string(), stop);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(slurp(at("keep.pct")), "keep");
  r = run(at("big.pct").string() + " " + at("new.bmp").string(), stop);
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(files(), before); // no output, no temporary left behind

  // Without a stop the same conversion replaces the file with the whole picture.
  convertAndCheck(at("big.pct"), "keep.bmp", source);
}

TEST_F(Pictconv, UsageErrorsExitWithStatus2) {
  for (const std::string bad :
       {"", "one.pct", "a.pct b.pct c.pct", "--frobnicate a.pct b.bmp", "a.pct b.gif",
        "-o dir a.pct b.bmp", "--to gif a.pct", "info", "demo", "--plugin"}) {
    const Outcome r = run(bad);
    EXPECT_EQ(r.status, 2) << "'" << bad << "'";
    EXPECT_NE(r.err.find("pictconv --help"), std::string::npos) << r.err;
  }
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pictconv"), std::string::npos);
}

TEST_F(Pictconv, MissingPluginOrExportIsNamed) {
  const fs::path bmp = writeBmp("a.bmp", picture(8, 4, 4), Depth::indexed);
  Outcome r = run("--plugin " + at("nowhere.so").string() + " " + bmp.string() + " " +
                  at("a.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot load plug-in " + at("nowhere.so").string()), std::string::npos)
      << r.err;
  r = run("--plugin " + std::string(PICTCONV_STUB_PLUGIN) + " info " + bmp.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not export fioReadPalette"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("a.pct")));
}

TEST_F(Pictconv, DemoMakesEachKindAndChecksIt) {
  const Outcome r = run("demo " + at("demo").string());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string name : {"chart", "palette", "bilevel"}) {
    for (const std::string ext : {".pct", ".png", ".bmp"}) {
      EXPECT_TRUE(fs::exists(at("demo/" + name + ext))) << name << ext;
    }
  }
  EXPECT_NE(r.out.find("direct colour chart, 240 x 160"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("256-colour palette picture, 163 x 160"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bilevel pattern, 150 x 100"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
  EXPECT_EQ(r.out.find("DIFFER"), std::string::npos) << r.out;
  const Outcome info = run("info " + at("demo/palette.pct").string());
  EXPECT_NE(info.out.find("PICT indexed, 163 x 160, 8 bits per pixel"), std::string::npos)
      << info.out;
  // The plug-in's direct-colour and indexed pictures are read alike by
  // another PICT reader. (ImageMagick takes version 2 BitMaps for black, so
  // the bilevel one is checked through the plug-in only.)
  for (const DemoSample &sample : demoSamples()) {
    if (sample.depth != Depth::bilevel) {
      expectPeerReads(at("demo/" + sample.name + ".pct"), sample.raster);
    }
  }
}

// A netpbm file of the raster: P1-P6 at the given maxval, with a comment in
// its header; samples are the raster's 8-bit levels scaled to maxval.
std::string netpbm(char magic, const Raster &r, int maxval) {
  std::string text = std::string("P") + magic + "\n# made by the pictconv test\n" +
                     std::to_string(r.width) + " " + std::to_string(r.height) + "\n";
  const bool bits = magic == '1' || magic == '4';
  const bool grey = magic == '2' || magic == '5';
  if (!bits) {
    text += std::to_string(maxval) + "\n";
  }
  const bool plain = magic <= '3';
  for (int y = 0; y < r.height; ++y) {
    std::uint8_t packed = 0;
    for (int x = 0; x < r.width; ++x) {
      const Rgb c = r.at(x, y);
      if (bits) {
        const int black = c.r < 128 ? 1 : 0;
        if (plain) {
          text += char('0' + black); // plain PBM digits need no spaces
        } else {
          packed = std::uint8_t(packed | black << (7 - x % 8));
          if (x % 8 == 7 || x == r.width - 1) {
            text += char(packed);
            packed = 0;
          }
        }
        continue;
      }
      const std::uint8_t levels[3] = {c.r, c.g, c.b};
      for (int k = 0; k < (grey ? 1 : 3); ++k) {
        const int v = (levels[k] * maxval + 127) / 255;
        if (plain) {
          text += std::to_string(v) + (k == 2 || grey ? "  " : " ");
        } else if (maxval > 255) {
          text += char(v >> 8), text += char(v & 0xFF);
        } else {
          text += char(v);
        }
      }
    }
    if (plain) {
      text += "\n";
    }
  }
  return text;
}

TEST_F(Pictconv, NetpbmPicturesConvertAsNetpbmsOwnToolsSeeThem) {
  const Raster colours = picture(24, 19, 7);
  Raster grey = colours;
  for (std::size_t i = 0; i < grey.pixels.size(); i += 3) {
    grey.pixels[i + 1] = grey.pixels[i + 2] = grey.pixels[i];
  }
  const struct {
    const char *name;
    char magic;
    int maxval;
    const Raster &source;
    const char *kind;
  } cases[] = {
      {"p1.pbm", '1', 1, picture(1, 19, 7), "bilevel"},
      {"p4.pbm", '4', 1, picture(1, 19, 7), "bilevel"},
      {"p2.pgm", '2', 31, grey, "indexed"},
      {"p5.pgm", '5', 255, grey, "indexed"},
      {"p5_1000.pgm", '5', 1000, grey, "indexed"},
      {"p3.ppm", '3', 255, colours, "direct colour"},
      {"p6.ppm", '6', 255, colours, "direct colour"},
      {"p6_65535.ppm", '6', 65535, colours, "direct colour"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = netpbm(c.magic, c.source, c.maxval);
    spit(at(c.name), text.data(), text.size());
    const std::string stem = fs::path(c.name).stem().string();
    ASSERT_EQ(run(at(c.name).string() + " " + at(stem + ".pct").string()).status, 0);
    EXPECT_NE(run("info " + at(stem + ".pct").string()).out.find(std::string("PICT ") + c.kind),
              std::string::npos);
    ASSERT_EQ(run(at(stem + ".pct").string() + " " + at(stem + ".png").string()).status, 0);
    // pnmtopng's PNG of the same file holds the same pixels as ours.
    ASSERT_EQ(std::system(("pnmtopng " + at(c.name).string() + " >" +
                           at(stem + "_netpbm.png").string() + " 2>/dev/null")
                              .c_str()),
              0);
    expectPeerReads(at(stem + ".png"), decoded(at(stem + "_netpbm.png")));
  }

  // PICT to PBM and PPM, by extension and with --to; ppmtopict's picture
  // comes back as the PPM it was made from.
  convertAndCheck(at("p4.pct"), "back.pbm", picture(1, 19, 7));
  convertAndCheck(at("p6.pct"), "back.ppm", colours);
  EXPECT_EQ(slurp(at("back.pbm")).substr(0, 3), "P4\n");
  Raster few = colours;
  for (std::uint8_t &v : few.pixels) {
    v = std::uint8_t(v & 0xC0);
  }
  const std::string fewText = netpbm('6', few, 255);
  spit(at("few.ppm"), fewText.data(), fewText.size());
  ASSERT_EQ(std::system(("ppmtopict " + at("few.ppm").string() + " >" +
                         at("ppmtopict.pct").string() + " 2>/dev/null")
                            .c_str()),
            0);
  const Outcome batch = run("--to ppm -o " + at("out").string() + " " +
                            at("ppmtopict.pct").string() + " " + at("p5.pct").string());
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(firstDifference(few, decoded(at("out/ppmtopict.ppm"))), "");
  expectPeerReads(at("out/ppmtopict.ppm"), few);
  EXPECT_EQ(firstDifference(grey, decoded(at("out/p5.ppm"))), "");

  // Refused: a second picture in the file, samples above maxval, a colour
  // picture as PBM.
  const std::string twice = fewText + fewText;
  spit(at("twice.ppm"), twice.data(), twice.size());
  Outcome r = run(at("twice.ppm").string() + " " + at("twice.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("twice.ppm: header: PPM file holds more than one picture"),
            std::string::npos)
      << r.err;
  const std::string high = "P2 2 1 7 3 9\n";
  spit(at("high.pgm"), high.data(), high.size());
  r = run(at("high.pgm").string() + " " + at("high.pct").string());
  EXPECT_NE(r.err.find("high.pgm: header: PGM sample 9 is above maxval 7"), std::string::npos)
      << r.err;
  r = run(at("p6.pct").string() + " " + at("colour.pbm").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("black and white only"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("colour.pbm")));
  EXPECT_FALSE(fs::exists(at("twice.pct")));
}

TEST_F(Pictconv, RunLengthBmpFromImageMagickAndDamagedRuns) {
  // The first thing a user tried: ImageMagick's palette BMPs are RLE8.
  const Raster source = picture(24, 29, 11);
  Raster few = source;
  for (std::uint8_t &v : few.pixels) {
    v = std::uint8_t(v & 0xE0);
  }
  const std::string text = netpbm('6', few, 255);
  spit(at("photo.ppm"), text.data(), text.size());
  ASSERT_EQ(std::system(("/usr/bin/convert " + at("photo.ppm").string() +
                         " -colors 200 -type Palette " + at("pal.bmp").string())
                            .c_str()),
            0);
  const std::string bmp = slurp(at("pal.bmp"));
  ASSERT_EQ(bmp[30], 1) << "ImageMagick no longer writes RLE8 here";
  convertAndCheck(at("pal.bmp"), "pal.pct", few, "--depth 8");
  EXPECT_NE(run("info " + at("pal.pct").string()).out.find("PICT indexed"), std::string::npos);
  convertAndCheck(at("pal.pct"), "pal.png", few);

  // A run that claims more than its row: refused, the file named, nothing written.
  std::string bad = bmp;
  const std::uint32_t offset =
      std::uint32_t(std::uint8_t(bad[10])) | std::uint32_t(std::uint8_t(bad[11])) << 8;
  bad[offset] = char(200);
  spit(at("bad.bmp"), bad.data(), bad.size());
  const Outcome r = run(at("bad.bmp").string() + " " + at("bad.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.bmp: pixels: BMP RLE8 data at byte 0, row 0: a run of 200 pixels "
                       "runs past the row"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(at("bad.pct")));
}

TEST_F(Pictconv, TransparencyIsLaidOverTheBackgroundGiven) {
  // An RGBA PNG by ImageMagick, alpha rising across the picture.
  const std::string text = netpbm('6', picture(24, 40, 8), 255);
  spit(at("src.ppm"), text.data(), text.size());
  ASSERT_EQ(std::system(("/usr/bin/convert " + at("src.ppm").string() +
                         " -alpha on -channel A -fx 'i/w' +channel PNG32:" + at("a.png").string())
                            .c_str()),
            0);
  for (const auto &[option, colour] :
       std::vector<std::pair<std::string, std::string>>{{"", "white"},
                                                        {"--background '#336699'", "#336699"},
                                                        {"--background=Navy", "#000080"}}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(run(option + " " + at("a.png").string() + " " + at("a.pct").string()).status, 0);
    ASSERT_EQ(run(at("a.pct").string() + " " + at("a.ppm").string()).status, 0);
    const fs::path flat = at("flat.png");
    ASSERT_EQ(std::system(("/usr/bin/convert " + at("a.png").string() + " -background '" + colour +
                           "' -alpha remove PNG24:" + flat.string())
                              .c_str()),
              0);
    expectPeerReads(at("a.ppm"), decoded(flat));
  }
  for (const std::string bad : {"--background", "--background '#12345'", "--background mauve"}) {
    const Outcome r = run(bad + " " + at("a.png").string() + " " + at("b.pct").string());
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("--background"), std::string::npos) << r.err;
  }
  EXPECT_NE(run("--help").out.find("--background COLOR"), std::string::npos);
}

TEST_F(Pictconv, StandardInputAndOutputGoThroughTemporaryFilesThatAreRemoved) {
  const Raster source = picture(24, 40, 40);
  const fs::path bmp = writeBmp("a.bmp", source, Depth::direct);
  ASSERT_EQ(run(bmp.string() + " " + at("a.pct").string()).status, 0);
  fs::create_directories(at("tmp"));
  const std::string tmp = "TMPDIR=" + at("tmp").string() + " ";
  const std::string a = at("a.pct").string();

  const struct {
    std::string command;
    std::string out;
  } cases[] = {
      {"cat " + a + " | " + tmp + "pictconv - " + at("p.png").string(), "p.png"},
      {tmp + "pictconv " + a + " - >" + at("x.bmp").string(), "x.bmp"}, // BMP from PICT
      {"cat " + bmp.string() + " | " + tmp + "pictconv - - >" + at("y.pct").string(), "y.pct"},
      {tmp + "pictconv --to png " + a + " - >" + at("z.png").string(), "z.png"},
      {tmp + "pictconv " + a + " - | cat >" + at("c.bmp").string(), "c.bmp"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome r = shell(c.command);
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.out.ends_with(".pct")) {
      ASSERT_EQ(run(at(c.out).string() + " " + at("back.bmp").string()).status, 0);
      EXPECT_EQ(firstDifference(source, decoded(at("back.bmp"))), "");
    } else {
      EXPECT_EQ(firstDifference(source, decoded(at(c.out))), "");
    }
    EXPECT_TRUE(fs::is_empty(at("tmp")));
  }
  const Outcome info =
      shell("cat " + a + " | " + tmp + "pictconv info - >" + at("info.txt").string());
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(slurp(at("info.txt")).rfind("standard input: PICT direct colour, 40 x 40", 0), 0u);

  // Stopped (Ctrl-C at row 8) while reading a spooled input, and while
  // writing what would go to standard output: nothing is left in TMPDIR.
  const std::string stop = "PICTCONV_TEST_INTERRUPT_ROW=8 ";
  Outcome r = shell("cat " + a + " | " + stop + tmp + "pictconv - " + at("s.bmp").string());
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("standard input: stopped"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("s.bmp")));
  r = shell(stop + tmp + "pictconv " + a + " - >" + at("t.bmp").string());
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_EQ(fs::file_size(at("t.bmp")), 0u);
  EXPECT_TRUE(fs::is_empty(at("tmp")));

  // A reader that goes away: the write fails, the temporary file goes.
  r = shell(tmp + "pictconv " + a + " - | head -c 10 >/dev/null");
  EXPECT_TRUE(fs::is_empty(at("tmp")));

  for (const std::string &bad :
       {std::string("--to png -"), std::string("info - -"), "-j 2 " + a + " x.bmp"}) {
    EXPECT_EQ(run(bad).status, 2) << bad;
  }
}

TEST_F(Pictconv, ASignalWhileStandardInputIsSpooledLeavesNoTemporaryFile) {
  const fs::path bmp = writeBmp("a.bmp", picture(24, 40, 40), Depth::direct);
  const std::string bytes = slurp(bmp);
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const fs::path tmp = at("tmp" + std::to_string(sig));
    fs::create_directories(tmp);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pipeFds[0], 0);
      std::freopen(at("err.txt").c_str(), "w", stderr);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::execl(PICTCONV_BINARY, PICTCONV_BINARY, "-", at("out.pct").c_str(), nullptr);
      ::_exit(127);
    }
    ::close(pipeFds[0]);
    // Half the picture, and the pipe kept open: pictconv waits for the rest.
    ASSERT_EQ(::write(pipeFds[1], bytes.data(), bytes.size() / 2), ssize_t(bytes.size() / 2));
    bool spooling = false;
    for (int i = 0; i < 500 && !spooling; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      spooling = !fs::is_empty(tmp);
    }
    EXPECT_TRUE(spooling);
    ::kill(child, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeFds[1]);
    if (sig == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
      EXPECT_EQ(slurp(at("err.txt")), "pictconv: standard input: stopped\n");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_FALSE(fs::exists(at("out.pct")));
  }
}

TEST_F(Pictconv, BatchesRunOnSeveralWorkersAndReportEveryFailure) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "in" + std::to_string(i);
    ASSERT_EQ(run(writeBmp(name + ".bmp", picture(i % 2 == 0 ? 8 : 24, 9 + i, 5),
                           i % 2 == 0 ? Depth::indexed : Depth::direct)
                      .string() +
                  " " + at(name + ".pct").string())
                  .status,
              0);
    inputs.push_back(at(name + ".pct").string());
  }
  spit(at("bad1.pct"), "nothing", 7);
  spit(at("bad2.pct"), "nothing either", 14);
  inputs.insert(inputs.begin() + 3, at("bad1.pct").string());
  inputs.push_back(at("bad2.pct").string());
  std::string list;
  for (const std::string &in : inputs) {
    list += " " + in;
  }
  for (const std::string workers : {"-j 1", "-j 3", "-j8", "--jobs=20", ""}) {
    SCOPED_TRACE(workers);
    const fs::path out = at("out" + std::to_string(workers.size()));
    const Outcome r = run(workers + " --to png -o " + out.string() + list);
    EXPECT_EQ(r.status, 1);
    // Each failure on a line of its own, once.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("pictconv: " + at("bad1.pct").string() + ": input:"), std::string::npos);
    EXPECT_NE(r.err.find("pictconv: " + at("bad2.pct").string() + ": input:"), std::string::npos);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(firstDifference(picture(i % 2 == 0 ? 8 : 24, 9 + i, 5),
                                decoded(out / ("in" + std::to_string(i) + ".png"))),
                "")
          << i;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 12);
  }
  // A stop is the worst outcome of all: 130, and nothing half-written.
  const Outcome r =
      run("-j 4 --to bmp -o " + at("stopped").string() + list, "PICTCONV_TEST_INTERRUPT_ROW=2");
  EXPECT_EQ(r.status, 130) << r.err;
  for (const auto &entry : fs::directory_iterator(at("stopped"))) {
    EXPECT_EQ(entry.path().extension(), ".bmp") << entry.path();
  }
  for (const std::string bad : {"-j 0", "-j x", "-j", "--jobs=300"}) {
    EXPECT_EQ(run(bad + " --to png" + list).status, 2) << bad;
  }
}

// info names a QuickTime JPEG picture, with the JPEG's own size and colour
// space, beside what the plug-in delivers of it; conversion gives the pixels
// libjpeg decodes.
TEST_F(Pictconv, InfoTellsAQuickTimeJpegAndItsColourSpace) {
  using vexlor::test::JpegColour;
  struct Case {
    JpegColour colour;
    bool progressive;
    const char* expected;
  } cases[] = {
      {JpegColour::ycbcr, false, "PICT direct colour, 50 x 20, 24 bits per pixel, 72 x 72 dpi, row stride 152, "
                                 "palette 0 entries, QuickTime JPEG 50 x 20 YCbCr\n"},
      {JpegColour::grey, true, "PICT indexed, 50 x 20, 8 bits per pixel, 72 x 72 dpi, row stride 52, "
                               "palette 256 entries, QuickTime JPEG 50 x 20 greyscale, progressive\n"},
      {JpegColour::cmyk, false, ", QuickTime JPEG 50 x 20 CMYK\n"},
  };
  for (const Case& c : cases) {
    vexlor::test::JpegShape shape;
    shape.width = 50;
    shape.height = 20;
    shape.colour = c.colour;
    shape.progressive = c.progressive;
    const auto jpeg = vexlor::test::encodeJpeg(shape);
    const auto pict = vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, 50, 20)).bytes;
    spit(at("q.pct"), pict.data(), pict.size());
    const Outcome info = run("info " + at("q.pct").string());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(c.expected), std::string::npos) << info.out;
  }
}

// A picture the plug-in refuses is refused with the reader's reason, and a
// damaged one with where the damage is in the file as it stands.
TEST_F(Pictconv, ARefusedPictureIsRefusedWithTheReason) {
  enum class Change { none, clipSize };
  struct Case {
    const char* name;
    std::uint32_t codec;
    Change change;
    bool preamble;
    const char* expected; // for a damaged one, the text ahead of the offset
  } cases[] = {
      {"dvc", 0x64766320, Change::none, true, "QuickTime codec 'dvc ' is not read"},
      {"svq1", 0x53565131, Change::none, true, "QuickTime codec 'SVQ1' is not read"},
      {"clip", 0x6A706567, Change::clipSize, true, "the header is damaged at byte "},
      {"clip_bare", 0x6A706567, Change::clipSize, false, "the header is damaged at byte "},
  };
  const auto jpeg = vexlor::test::encodeJpeg(vexlor::test::JpegShape{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vexlor::test::QuickTimeParams q = vexlor::test::quickTimeParams(jpeg, 16, 16);
    q.codec = c.codec;
    const vexlor::test::BuiltQuickTime built = vexlor::test::buildQuickTimePict(q);
    std::vector<std::uint8_t> bytes = built.bytes;
    // The Clip region is the last opcode ahead of the QuickTime record.
    const std::size_t clip = built.record - 12;
    std::string expected = c.expected;
    if (c.change == Change::clipSize) {
      bytes[clip + 2] = 0x7F;
      bytes[clip + 3] = 0xFF;
      expected += std::to_string(c.preamble ? clip : clip - 512);
    }
    if (!c.preamble) {
      bytes.erase(bytes.begin(), bytes.begin() + 512);
    }
    const fs::path pict = at(std::string(c.name) + ".pct");
    spit(pict, bytes.data(), bytes.size());
    const Outcome r = run("info " + pict.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(pict.string() + ": header: " + expected + "\n"), std::string::npos) << r.err;
  }
}


namespace mac = vexlor_test::mac;

// Container tests: three pictures of each kind, made PICT by pictconv, then
// cut from their files as resources hold them.
class PictconvContainers : public Pictconv {
protected:
  void SetUp() override {
    Pictconv::SetUp();
    const std::pair<int, Depth> kinds[] = {{24, Depth::direct}, {8, Depth::indexed}, {1, Depth::bilevel}};
    for (const auto &[bits, depth] : kinds) {
      const Raster r = picture(bits, 29 + bits, 17);
      const std::string k = std::to_string(bits);
      const fs::path bmp = writeBmp("src" + k + ".bmp", r, depth);
      ASSERT_EQ(run(bmp.string() + " " + at("src" + k + ".pct").string()).status, 0);
      const std::vector<std::uint8_t> whole = bytesOf(at("src" + k + ".pct"));
      resources_.push_back(std::vector<std::uint8_t>(whole.begin() + 512, whole.end()));
      // The plain resource as a file of its own: what every container's
      // copy of it must give.
      spit(at("plain" + k + ".pct"), resources_.back().data(), resources_.back().size());
      pictures_.push_back(r);
      fs::remove(bmp);
    }
  }

  // The fork: the three pictures as PICT 128, PICT 1000 "Splash" and
  // PICT -200 "Menu / Bar", among resources of other types.
  mac::Bytes fork() const {
    return mac::resourceFork({{"ICON", 128, "", mac::Bytes(128, 0x33)},
                              {"PICT", 128, "", resources_[0]},
                              {"PICT", 1000, "Splash", resources_[1]},
                              {"STR ", 1, "Hello", mac::Bytes(6, 'h')},
                              {"PICT", -200, "Menu / Bar", resources_[2]}});
  }

  void write(const fs::path &path, const mac::Bytes &bytes) const {
    fs::create_directories(path.parent_path());
    spit(path, bytes.data(), bytes.size());
  }

  // Each output holds the pixels the plain resource gives, read by the same
  // tool, and the picture it was made from.
  void expectPicture(const fs::path &out, std::size_t which) const {
    ASSERT_TRUE(fs::exists(out)) << out;
    const std::string k = std::to_string(which == 0 ? 24 : which == 1 ? 8 : 1);
    const fs::path plain = at("plain" + k + out.extension().string());
    if (!fs::exists(plain)) {
      ASSERT_EQ(run(at("plain" + k + ".pct").string() + " " + plain.string()).status, 0);
    }
    EXPECT_EQ(firstDifference(decoded(plain), decoded(out)), "") << out;
    EXPECT_EQ(firstDifference(pictures_[which], decoded(out)), "") << out;
  }

  std::vector<std::vector<std::uint8_t>> resources_;
  std::vector<Raster> pictures_;
};

std::vector<std::string> namesIn(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      names.push_back(entry.path().lexically_relative(dir).string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PictconvContainers, EveryPictResourceOfEveryWrapperBecomesAFileNamedByItsId) {
  const mac::Bytes rsrc = fork();
  const mac::Bytes data(resources_[0].begin(), resources_[0].end());
  mac::Bytes dataWithPreamble(512, 0);
  dataWithPreamble.insert(dataWithPreamble.end(), data.begin(), data.end());
  const std::string hqx = "From the archive:\n\n" + mac::binHex("Hex", dataWithPreamble, rsrc);
  write(at("in/Archive.rsrc"), rsrc);
  write(at("in/__MACOSX/._Photo.pct"), mac::appleFile(false, {}, rsrc));
  write(at("in/Single.as"), mac::appleFile(true, data, rsrc));
  write(at("in/One.bin"), mac::macBinary(1, "One", {}, rsrc));
  write(at("in/Two.bin"), mac::macBinary(2, "Two", dataWithPreamble, rsrc));
  write(at("in/Three.bin"), mac::macBinary(3, "Three", {}, rsrc));
  write(at("in/Hex.sit.hqx"), mac::Bytes(hqx.begin(), hqx.end()));

  for (const std::string format : {"png", "bmp"}) {
    SCOPED_TRACE(format);
    const fs::path out = at("out_" + format);
    const Outcome r = run("-q --to " + format + " -o " + out.string() + " -r " + at("in").string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want;
    for (const std::string stem : {"Archive", "One", "Single", "Three", "Two", "Hex.sit",
                                   "__MACOSX/Photo"}) {
      want.push_back(stem + ".PICT-128." + format);
      want.push_back(stem + ".PICT-1000-Splash." + format);
      want.push_back(stem + ".PICT--200-Menu-Bar." + format);
    }
    // The data forks that are PICTs themselves, with or without a preamble.
    for (const std::string stem : {"Single", "Two", "Hex.sit"}) {
      want.push_back(stem + "." + format);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(namesIn(out), want);
    for (const std::string &name : want) {
      const std::size_t which = name.find("PICT-1000") != std::string::npos  ? 1
                                : name.find("PICT--200") != std::string::npos ? 2
                                                                              : 0;
      expectPicture(out / name, which);
    }
    expectPeerReads(out / ("Archive.PICT-1000-Splash." + format), pictures_[1]);
  }
}

TEST_F(PictconvContainers, InfoListsEachResourceAndOnePictureConvertsAsInOut) {
  write(at("Archive.rsrc"), fork());
  Outcome r = run("info " + at("Archive.rsrc").string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string name = at("Archive.rsrc").string();
  const std::string expected[] = {
      name + ": a resource fork, 3 PICT resources\n",
      name + ": PICT 128: " + std::to_string(resources_[0].size()) +
          " bytes, frame (0, 0)-(53, 17): PICT direct colour, 53 x 17, 24 bits per pixel",
      name + ": PICT 1000 \"Splash\": " + std::to_string(resources_[1].size()) +
          " bytes, frame (0, 0)-(37, 17): PICT indexed, 37 x 17, 8 bits per pixel",
      name + ": PICT -200 \"Menu / Bar\": " + std::to_string(resources_[2].size()) +
          // The writer's frame of a bilevel picture spans its rows' whole bytes.
          " bytes, frame (0, 0)-(32, 17): PICT bilevel, 30 x 17, 1 bit per pixel",
  };
  std::size_t from = 0;
  for (const std::string &line : expected) {
    const std::size_t found = r.out.find(line, from);
    EXPECT_NE(found, std::string::npos) << line << "\nin\n" << r.out;
    from = found == std::string::npos ? from : found;
  }

  // IN OUT takes a container of one picture, and asks for --to with more.
  write(at("One.bin"), mac::macBinary(2, "One", {}, mac::resourceFork({{"PICT", 5, "", resources_[1]}})));
  r = run(at("One.bin").string() + " " + at("one.png").string());
  ASSERT_EQ(r.status, 0) << r.err;
  expectPicture(at("one.png"), 1);
  r = run(at("Archive.rsrc").string() + " " + at("all.png").string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds 3 pictures (PICT 128, PICT 1000 \"Splash\", PICT -200 \"Menu / "
                       "Bar\"): --to FORMAT"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(at("all.png")));
  // Resources that are no PICT, or compressed, are named with the reason;
  // the others still convert.
  mac::Resource compressed{"PICT", 7, "", resources_[0]};
  compressed.attributes = 0x01;
  write(at("Mixed.rsrc"), mac::resourceFork({{"PICT", 5, "", mac::Bytes(40, 'A')},
                                              compressed,
                                              {"PICT", 9, "", resources_[2]}}));
  r = run("-q --to png -o " + at("mixed").string() + " " + at("Mixed.rsrc").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Mixed.rsrc (PICT 5): header: the resource holds no PICT picture"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Mixed.rsrc (PICT 7): header: the resource is compressed"), std::string::npos)
      << r.err;
  EXPECT_EQ(namesIn(at("mixed")), std::vector<std::string>{"Mixed.PICT-9.png"});
  expectPicture(at("mixed/Mixed.PICT-9.png"), 2);

  // Standard input is a container as well as a file is.
  r = shell("pictconv - " + at("stdin.png").string() + " <" + at("One.bin").string());
  ASSERT_EQ(r.status, 0) << r.err;
  expectPicture(at("stdin.png"), 1);
}

TEST_F(PictconvContainers, DamagedContainersAreRefusedInWordsAndNothingIsWritten) {
  mac::ForkLayout layout;
  const mac::Bytes rsrc = mac::resourceFork({{"PICT", 128, "", resources_[0]}}, &layout);
  auto damaged = [&](auto change) {
    mac::Bytes b = rsrc;
    change(b);
    return b;
  };
  mac::Bytes badCrc = mac::macBinary(2, "Two", {}, rsrc);
  badCrc[5] ^= 1;
  const std::string hqx = mac::binHex("Hex", {}, rsrc);
  const std::string cutHqx = hqx.substr(0, hqx.size() / 3);
  const std::string badHqx = mac::binHex("Hex", {}, rsrc, mac::SpoiltCrc::resource);
  const struct Case {
    const char *file;
    mac::Bytes bytes;
    const char *message;
  } cases[] = {
      {"map.rsrc", damaged([](mac::Bytes &b) { mac::set32(b, 4, 0x7FFFFF00); }),
       "the resource map (" },
      {"loop.rsrc", damaged([&](mac::Bytes &b) { mac::set16(b, layout.typeListAt + 8, 0); }),
       "it is a resource fork, but the resource map is damaged: the type list and the "
       "reference list of 'PICT' overlap"},
      {"crc.bin", badCrc, "it is a MacBinary file, but the MacBinary header's CRC fails"},
      {"cut.hqx", mac::Bytes(cutHqx.begin(), cutHqx.end()),
       "it is a BinHex 4.0 file, but the BinHex text ends early"},
      {"crc.hqx", mac::Bytes(badHqx.begin(), badHqx.end()),
       "the BinHex resource fork's CRC fails"},
      {"none.rsrc", mac::resourceFork({{"ICON", 1, "", mac::Bytes(128, 1)}}),
       "it is a resource fork with no PICT in it"},
  };
  std::string all;
  for (const Case &c : cases) {
    write(at("bad") / c.file, c.bytes);
    all += " " + (at("bad") / c.file).string();
  }
  fs::create_directories(at("out"));
  const Outcome r = run("-q --to png -o " + at("out").string() + all);
  EXPECT_EQ(r.status, 1);
  for (const Case &c : cases) {
    EXPECT_NE(r.err.find((at("bad") / c.file).string() + ": input: "), std::string::npos) << c.file;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
    const Outcome info = run("info " + (at("bad") / c.file).string());
    EXPECT_EQ(info.status, 1) << c.file;
    EXPECT_NE(info.err.find(c.message), std::string::npos) << c.file << "\n" << info.err;
  }
  EXPECT_TRUE(fs::is_empty(at("out")));
}

TEST_F(Pictconv, AFileCutShortIsSaidToEndEarlyAndWhere) {
  const Raster source = picture(24, 40, 40);
  const fs::path bmp = writeBmp("whole.bmp", source, Depth::direct);
  ASSERT_EQ(run(bmp.string() + " " + at("whole.pct").string()).status, 0);
  const std::vector<std::uint8_t> whole = bytesOf(at("whole.pct"));
  for (const std::size_t keep : {std::size_t(530), std::size_t(700), whole.size() / 2, whole.size() - 3}) {
    SCOPED_TRACE(keep);
    spit(at("cut.pct"), whole.data(), keep);
    for (const std::string out : {"cut.bmp", "cut.png"}) {
      const Outcome r = run(at("cut.pct").string() + " " + at(out).string());
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("the file ends early, at byte " + std::to_string(keep)),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(at(out)));
    }
  }
}

TEST_F(Pictconv, WriteFailuresAreNamedAsSuchForEveryFormat) {
  const Raster source = picture(24, 120, 120);
  const fs::path bmp = writeBmp("in.bmp", source, Depth::direct);
  ASSERT_EQ(run(bmp.string() + " " + at("in.pct").string()).status, 0);
  // A file size limit makes every write past 4 KiB fail, as a full disk does.
  for (const std::string out : {"out.bmp", "out.png", "out.ppm", "out.pct"}) {
    SCOPED_TRACE(out);
    const fs::path in = out == "out.pct" ? bmp : at("in.pct");
    const Outcome r = run(in.string() + " " + at(out).string(), "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(at(out).string() + ": output: cannot write: File too large"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(at(out)));
  }
}

TEST_F(Pictconv, AnExistingOutputKeepsItsModeAndALinkStaysALink) {
  const Raster source = picture(8, 12, 12);
  const fs::path bmp = writeBmp("in.bmp", source, Depth::indexed);
  ASSERT_EQ(run(bmp.string() + " " + at("in.pct").string()).status, 0);
  spit(at("private.png"), "old", 3);
  fs::permissions(at("private.png"), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  convertAndCheck(at("in.pct"), "private.png", source);
  EXPECT_EQ(fs::status(at("private.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  fs::create_directories(at("real"));
  spit(at("real/target.bmp"), "old", 3);
  fs::create_symlink("real/target.bmp", at("link.bmp"));
  fs::create_symlink("link.bmp", at("link2.bmp"));
  const Outcome r = run(at("in.pct").string() + " " + at("link2.bmp").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(at("link.bmp")));
  EXPECT_TRUE(fs::is_symlink(at("link2.bmp")));
  EXPECT_EQ(firstDifference(source, decoded(at("real/target.bmp"))), "");
  EXPECT_TRUE(namesIn(at("real")) == std::vector<std::string>{"target.bmp"}); // no temporary left

  // A file the user may not write is not replaced (run as nobody when the
  // suite runs as root, who may write any file).
  spit(at("theirs.bmp"), "old", 3);
  fs::permissions(at("theirs.bmp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  const Outcome theirs = run(at("in.pct").string() + " " + at("theirs.bmp").string(), as);
  EXPECT_EQ(theirs.status, 1);
  EXPECT_NE(theirs.err.find("theirs.bmp: output: the file there cannot be written (Permission "
                            "denied), so it is not replaced"),
            std::string::npos)
      << theirs.err;
  EXPECT_EQ(slurp(at("theirs.bmp")), "old");

  fs::create_symlink("loop2.bmp", at("loop1.bmp"));
  fs::create_symlink("loop1.bmp", at("loop2.bmp"));
  const Outcome loop = run(at("in.pct").string() + " " + at("loop1.bmp").string());
  EXPECT_EQ(loop.status, 1);
  EXPECT_NE(loop.err.find("too many levels of symbolic links"), std::string::npos) << loop.err;
}

TEST_F(Pictconv, OutputFolderFailuresSayWhy) {
  const fs::path bmp = writeBmp("in.bmp", picture(8, 6, 6), Depth::indexed);
  spit(at("afile"), "x", 1);
  Outcome r = run("--to pct -o " + at("afile").string() + " " + bmp.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("afile: output: not a directory: a file of that name is there"),
            std::string::npos)
      << r.err;
  r = run("--to pct -o " + at("afile/sub").string() + " " + bmp.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("afile/sub: output: cannot make the directory: Not a directory"),
            std::string::npos)
      << r.err;
  r = run(bmp.string() + " " + at("nodir/out.pct").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot create a temporary file in " + at("nodir").string() +
                       ": No such file or directory"),
            std::string::npos)
      << r.err;
}

TEST_F(Pictconv, PgmIsWrittenForGreyPicturesAndRefusedForColour) {
  Raster grey = picture(8, 21, 13);
  for (Rgb &c : grey.palette) {
    c = Rgb{c.r, c.r, c.r};
  }
  const fs::path bmp = writeBmp("grey.bmp", grey, Depth::indexed);
  ASSERT_EQ(run(bmp.string() + " " + at("grey.pct").string()).status, 0);
  convertAndCheck(at("grey.pct"), "grey.pgm", grey);
  EXPECT_EQ(slurp(at("grey.pgm")).rfind("P5\n21 13\n255\n", 0), 0u);
  ASSERT_EQ(run("-q --to pgm -o " + at("batch").string() + " " + at("grey.pct").string()).status, 0);
  EXPECT_TRUE(fs::exists(at("batch/grey.pgm")));

  const fs::path colour = writeBmp("colour.bmp", picture(24, 5, 5), Depth::direct);
  ASSERT_EQ(run(colour.string() + " " + at("colour.pct").string()).status, 0);
  const Outcome r = run(at("colour.pct").string() + " " + at("colour.pgm").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a PGM holds greys only"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("colour.pgm")));
}

TEST_F(Pictconv, FoldersGiveTheirPicturesToTo) {
  const Raster source = picture(8, 9, 7);
  fs::create_directories(at("tree/sub/deeper"));
  writeBmp("tree/a.bmp", source, Depth::indexed);
  ASSERT_EQ(run(at("tree/a.bmp").string() + " " + at("tree/b.pct").string()).status, 0);
  ASSERT_EQ(run(at("tree/a.bmp").string() + " " + at("tree/sub/deeper/c.pct").string()).status, 0);
  spit(at("tree/notes.txt"), "notes\n", 6);
  // The "._" file macOS leaves for a file with only a label: no picture.
  const mac::Bytes labelOnly = mac::appleFile(false, {}, {});
  spit(at("tree/._notes.txt"), labelOnly.data(), labelOnly.size());
  spit(at("tree/sub/photo.jpg"), "\xFF\xD8\xFF\xE0", 4);

  Outcome r = run("-q --to png -o " + at("flat").string() + " " + at("tree").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(namesIn(at("flat")), std::vector<std::string>{"b.png"});
  r = run("-q --to png -r -o " + at("deep").string() + " " + at("tree").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(namesIn(at("deep")), (std::vector<std::string>{"b.png", "sub/deeper/c.png"}));
  EXPECT_EQ(firstDifference(source, decoded(at("deep/sub/deeper/c.png"))), "");
  // --to pct takes the other pictures.
  r = run("-q --to pct -o " + at("back").string() + " " + at("tree").string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(namesIn(at("back")), std::vector<std::string>{"a.pct"});

  fs::create_directories(at("empty"));
  r = run("-q --to png -o " + at("none").string() + " " + at("empty").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing to convert"), std::string::npos) << r.err;
  for (const std::string &bad : {at("tree").string() + " " + at("x.png").string(),
                                "-r " + at("tree/b.pct").string() + " " + at("x.png").string()}) {
    r = run(bad);
    EXPECT_EQ(r.status, 2) << bad;
  }
}

} // namespace
} // namespace pictconv
