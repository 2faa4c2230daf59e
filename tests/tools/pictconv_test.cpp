// pictconv end to end: the built binary, with the plug-in beside it, on
// files made here. Pixels are checked exactly, and the BMP and PNG files it
// writes are also decoded by ImageMagick as an independent reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/pictconv_files.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/demo.h"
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

class Pictconv : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pictconv_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) {
      fs::remove_all(dir_);
    }
  }

  fs::path at(const std::string &name) const { return dir_ / name; }

  Outcome run(const std::string &args, const std::string &env = "") const {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    const std::string command = env + " " + PICTCONV_BINARY + std::string(" ") + args + " >" +
                                out.string() + " 2>" + err.string() + " </dev/null";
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
    const std::optional<BmpInfo> info = parseBmp(bytes, bytes.size(), error);
    EXPECT_TRUE(info) << path << ": " << error;
    return info ? decodeBmp(*info, bytes) : Raster{};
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

  fs::path dir_;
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
  EXPECT_NE(r.err.find("junk.pct: header: not a PICT picture the plug-in reads"), std::string::npos)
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
  EXPECT_NE(r.err.find("bad.pct: header:"), std::string::npos) << r.err;
  EXPECT_EQ(firstDifference(picture(8, 5, 5), decoded(at("out/one.png"))), "");
  EXPECT_EQ(firstDifference(picture(24, 6, 4), decoded(at("out/two.png"))), "");
  EXPECT_FALSE(fs::exists(at("out/bad.png")));
  EXPECT_EQ(std::distance(fs::directory_iterator(at("out")), fs::directory_iterator()), 2);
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
  EXPECT_TRUE(r.err.find("big.pct: pixels:") != std::string::npos ||
              r.err.find("keep.bmp: output: the BMP file is") != std::string::npos)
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

} // namespace
} // namespace pictconv
