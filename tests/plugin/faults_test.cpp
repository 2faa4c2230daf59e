// The plug-in over our Windows layer with injected faults: every allocation,
// lock, reallocation, read, write and palette call of a read run and a save
// run, failed in turn, must fail the run and leave nothing of the library's
// allocated or locked, the host's block unlocked and no stray palette.
// Linux only: the counts and faults are our layer's.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "iface_support.h"
#include "plugin/platform/layer_control.h"
#include "support/jpeg_pictures.h"

namespace iface {
namespace {

using winlayer::Op;

enum class Mode { readMemory, readFile, readPalette, saveMemory, saveFile };

// small: one band, one run. manyRuns: several bands and runs of file rows.
// flatRuns: the same with rows that pack to a few bytes (the plug-in's own
// PICT), so that one read of the stream brings every band's rows.
// parallel: over 1 MiB of rows, whose bands are split among the workers
// (the pool's record among the allocations and locks swept).
enum class Shape { small, manyRuns, flatRuns, parallel };

struct Scenario {
  const char* name;
  Kind kind;
  Mode mode;
  Shape shape = Shape::small;
};

const char* opName(Op op) {
  static const char* const names[] = {"alloc", "lock", "realloc", "read", "write", "palette"};
  return names[static_cast<int>(op)];
}

// What a run's exports answered.
struct Outcome {
  std::int32_t header = 0;
  std::int32_t image = 0;
  HPALETTE palette{};
  Bytes bitmap; // read runs: the bitmap delivered; save runs: the PICT file
  int calls = 0; // calls of the swept operation during the run
  int headerCalls = 0; // of them, during the header call
};

class FaultsTest : public PluginTest {
public:
  // The sweeps count a clean run's calls and then fail each in turn, so
  // every run must make the same calls. The default worker count follows
  // the machine's load from band to band; a run asked for a count starts
  // all its workers whatever the load. Where the suite is not run at a
  // count of its own, it takes the default's most, 8.
  static void SetUpTestSuite() {
    if (std::getenv("VEXLOR_THREADS") == nullptr) {
      ::setenv("VEXLOR_THREADS", "8", 0);
    }
  }

  static Picture pictureFor(Kind kind, Shape shape = Shape::small) {
    if (shape == Shape::parallel) {
      return kind == Kind::direct ? makePicture(kind, 700, 520, 7) : makePicture(kind, 1100, 1000, 7);
    }
    if (shape != Shape::small) {
      // 3000-byte rows: five runs of file rows (87, 87, 87, 87, 52) and five
      // bands, whose edges fall inside the runs.
      Picture p = makePicture(kind, kind == Kind::direct ? 1000 : 3000, 400, 6);
      if (shape == Shape::flatRuns) {
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
          p.rows[i] = static_cast<std::uint8_t>(i / p.rowBytes());
        }
      }
      return p;
    }
    switch (kind) {
    case Kind::bilevel: return makePicture(kind, 900, 120, 3);
    case Kind::indexed: return makePicture(kind, 400, 100, 4); // two bands of reading
    case Kind::direct: return makePicture(kind, 120, 100, 5);
    }
    return {};
  }

  // Runs a scenario with the n-th call of op failing (0: none). Host
  // resources are made before and inspected after the counted stretch.
  static Outcome run(const Scenario& s, Op op, int n) {
    const Picture p = pictureFor(s.kind, s.shape);
    const Bytes dib = dibOf(p);
    Outcome o;
    TempFile pict(s.shape == Shape::flatRuns ? pluginPict(p) : pictFile(p));
    TempFile dibFile(s.mode == Mode::saveFile ? dib : Bytes{});
    TempFile out;
    HostBlock block(dib.size(), 0x11);
    if (s.mode == Mode::saveMemory) {
      block.set(dib);
    }
    FioImageTarget target = s.mode == Mode::readFile || s.mode == Mode::saveFile ? fileTarget(dibFile)
                                                                                 : memoryTarget(block);
    FioImageHeader header = saveHeaderOf(p);
    const HPALETTE hostPalette =
        s.kind == Kind::indexed ? makeHostPalette(p.colours)
        : s.kind == Kind::bilevel ? makeHostPalette({{255, 255, 255}, {0, 0, 0}}) : HPALETTE{};
    pict.handle();
    out.handle();
    dibFile.handle();
    const int blocksBefore = winlayer::blocksAllocated();
    const int palettesBefore = winlayer::palettesAlive();

    winlayer::resetFaults();
    winlayer::failNth(op, n);
    switch (s.mode) {
    case Mode::readMemory:
    case Mode::readFile:
      header = FioImageHeader{};
      o.header = api().readHeader(pict.handle(), &header, 1);
      o.palette = header.hPalette;
      if (o.header == 1) {
        o.image = api().readImg(pict.handle(), &target);
      }
      break;
    case Mode::readPalette:
      o.palette = api().readPalette(pict.handle());
      o.header = o.image = o.palette != HPALETTE{} ? 1 : 0;
      break;
    case Mode::saveMemory:
    case Mode::saveFile:
      header.hPalette = hostPalette;
      o.header = api().saveHeader(out.handle(), &header, 1, 0);
      o.headerCalls = winlayer::callCount(op);
      if (o.header == 1) {
        o.image = api().saveImg(out.handle(), &target);
      }
      break;
    }
    o.calls = winlayer::callCount(op);
    winlayer::resetFaults();

    // What the library must have left behind: only an open save run whose
    // host block could not be locked keeps its buffers, and a later call
    // must still save the picture.
    // The host block's lock is the image call's first; the locks after it
    // (the workers' pool) fail the run as any other.
    const bool runKept = s.mode == Mode::saveMemory && o.header == 1 && o.image == 0 && op == Op::lock &&
                         n == o.headerCalls + 1;
    if (runKept) {
      EXPECT_EQ(winlayer::blocksAllocated(), blocksBefore + 4);
      EXPECT_EQ(api().saveImg(out.handle(), &target), 1) << "the kept run still saves";
    }
    EXPECT_EQ(winlayer::blocksAllocated(), blocksBefore);
    EXPECT_EQ(winlayer::blocksLocked(), 0);
    EXPECT_EQ(winlayer::lockCount(block.handle()), 0);
    EXPECT_EQ(winlayer::palettesAlive(), palettesBefore + (o.palette != HPALETTE{} ? 1 : 0));
    if (o.palette != HPALETTE{}) {
      DeleteObject(o.palette);
    }
    if (hostPalette != HPALETTE{}) {
      DeleteObject(hostPalette);
    }
    if (s.mode == Mode::readMemory) {
      o.bitmap = block.get();
    } else if (s.mode == Mode::readFile) {
      dibFile.close();
      o.bitmap = dibFile.bytes();
    } else {
      out.close();
      o.bitmap = out.bytes();
    }
    if (runKept) {
      o.image = 1;
    }
    return o;
  }
};

const Scenario kScenarios[] = {
    {"bilevel read into memory", Kind::bilevel, Mode::readMemory},
    {"indexed read into memory", Kind::indexed, Mode::readMemory},
    {"direct read into memory", Kind::direct, Mode::readMemory},
    {"bilevel read into a file", Kind::bilevel, Mode::readFile},
    {"indexed read into a file", Kind::indexed, Mode::readFile},
    {"direct read into a file", Kind::direct, Mode::readFile},
    {"bilevel palette", Kind::bilevel, Mode::readPalette},
    {"indexed palette", Kind::indexed, Mode::readPalette},
    {"direct palette", Kind::direct, Mode::readPalette},
    {"bilevel save from memory", Kind::bilevel, Mode::saveMemory},
    {"indexed save from memory", Kind::indexed, Mode::saveMemory},
    {"direct save from memory", Kind::direct, Mode::saveMemory},
    {"bilevel save from a file", Kind::bilevel, Mode::saveFile},
    {"indexed save from a file", Kind::indexed, Mode::saveFile},
    {"direct save from a file", Kind::direct, Mode::saveFile},
    {"direct read into a file, many runs", Kind::direct, Mode::readFile, Shape::manyRuns},
    {"indexed read into a file, many runs", Kind::indexed, Mode::readFile, Shape::manyRuns},
    {"direct save from a file, many runs", Kind::direct, Mode::saveFile, Shape::manyRuns},
    {"indexed save from a file, many runs", Kind::indexed, Mode::saveFile, Shape::manyRuns},
    {"indexed read into memory, flat runs", Kind::indexed, Mode::readMemory, Shape::flatRuns},
    {"indexed read into a file, flat runs", Kind::indexed, Mode::readFile, Shape::flatRuns},
    {"indexed save from a file, flat runs", Kind::indexed, Mode::saveFile, Shape::flatRuns},
    {"direct read into memory, split bands", Kind::direct, Mode::readMemory, Shape::parallel},
    {"indexed read into a file, split bands", Kind::indexed, Mode::readFile, Shape::parallel},
    {"direct save from memory, split bands", Kind::direct, Mode::saveMemory, Shape::parallel},
    {"indexed save from a file, split bands", Kind::indexed, Mode::saveFile, Shape::parallel},
    {"direct save from a file, split bands", Kind::direct, Mode::saveFile, Shape::parallel},
};

// The bitmap or PICT file a clean run of the scenario gives.
Bytes expectedResult(const Scenario& s) {
  const Picture p = FaultsTest::pictureFor(s.kind, s.shape);
  switch (s.mode) {
  case Mode::readMemory:
  case Mode::readFile: return dibOf(p, 0, s.mode == Mode::readMemory ? 0x11 : 0x00);
  default: return {};
  }
}

TEST_F(FaultsTest, EveryFailedCallFailsTheRunAndLeavesNothingBehind) {
  const Op ops[] = {Op::alloc, Op::lock, Op::realloc, Op::read, Op::write, Op::palette};
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Outcome clean;
    {
      SCOPED_TRACE("clean run");
      clean = run(s, Op::alloc, 0);
    }
    ASSERT_EQ(clean.header, s.mode == Mode::readPalette && s.kind == Kind::direct ? 0 : 1);
    ASSERT_EQ(clean.image, clean.header);
    const Bytes expected = expectedResult(s);
    if (!expected.empty()) {
      EXPECT_EQ(clean.bitmap, expected);
    }
    for (Op op : ops) {
      const int calls = run(s, op, 0).calls;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message() << opName(op) << " call " << n << " of " << calls << " fails");
        const Outcome o = run(s, op, n);
        const bool saving = s.mode == Mode::saveMemory || s.mode == Mode::saveFile;
        if (op == Op::palette && !saving && s.mode != Mode::readPalette) {
          // A palette that cannot be made reaches the host as a null
          // handle; the header and the pixels are still delivered.
          EXPECT_EQ(o.header, 1);
          EXPECT_EQ(o.palette, HPALETTE{});
          EXPECT_EQ(o.image, 1);
          EXPECT_EQ(o.bitmap, expected);
        } else if (op == Op::lock && s.mode == Mode::saveMemory && o.header == 1 && n == o.headerCalls + 1) {
          // The host block's lock: refused by the first checks, the run
          // was kept, and the retry in run() wrote the picture.
          EXPECT_EQ(o.image, 1);
        } else {
          EXPECT_EQ(o.header == 1 && o.image == 1, false) << "header " << o.header << " image " << o.image;
        }
      }
    }
  }
}

// The direct picture of the many-runs scenarios: 400 rows of 3000 bytes,
// stored as 3026 bytes each (24 literal packets and a word count).
Picture manyRunsPicture() { return FaultsTest::pictureFor(Kind::direct, Shape::manyRuns); }

// Reads the picture into a new file with the n-th write (0: none) failing;
// answers the result, the reads and writes made by the image call, and the file.
std::int32_t readIntoFile(const Picture& p, int failWrite, int& reads, int& writes, Bytes& file) {
  TempFile pict(pictFile(p));
  TempFile dib;
  FioImageHeader header{};
  EXPECT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
  FioImageTarget target = fileTarget(dib);
  winlayer::resetFaults();
  winlayer::failNth(Op::write, failWrite);
  const std::int32_t result = api().readImg(pict.handle(), &target);
  reads = winlayer::callCount(Op::read);
  writes = winlayer::callCount(Op::write);
  winlayer::resetFaults();
  dib.close();
  file = dib.bytes();
  return result;
}

// Saves the picture from a bitmap file with the n-th read (0: none) failing.
std::int32_t saveFromFile(const Picture& p, FioImageHeader header, int failRead, int& reads, int& writes,
                          Bytes& pict) {
  TempFile source(dibOf(p));
  TempFile out;
  EXPECT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
  FioImageTarget from = fileTarget(source);
  winlayer::resetFaults();
  winlayer::failNth(Op::read, failRead);
  const std::int32_t result = api().saveImg(out.handle(), &from);
  reads = winlayer::callCount(Op::read);
  writes = winlayer::callCount(Op::write);
  winlayer::resetFaults();
  out.close();
  pict = out.bytes();
  return result;
}

// Rows bound for or taken from a host's file move a run per call, and the
// PICT a band per call: runs and bands of 256 KiB, or of 1 MiB in a
// picture of 8 MiB of rows or more, with the same bytes either way.
TEST_F(FaultsTest, HostFileRowsMoveOneRunPerCall) {
  struct Case {
    const char* name;
    Picture picture;
    int runs;  // of bitmap rows, each one write (reading) or one read (saving)
    int bands; // of the PICT, each one read (reading) or one write (saving)
  };
  const Case cases[] = {
      // Runs of 87 bitmap rows (as many as fit in 256 KiB): 87, 87, 87, 87,
      // 52; 86 stored rows fit in a read of 256 KiB: bands of 86, 86, 86, 86
      // and 56 rows; a save's bands are the bitmap's runs.
      {"256 KiB", manyRunsPicture(), 5, 5},
      // 3000-byte rows, 2800 of them: 8.4 MB. Runs of 349 bitmap rows (as
      // many as fit in 1 MiB): eight of 349, then one of 8; the stored rows
      // (3000 bytes, 24 counts and a 2-byte length) come to some 8.5 MB,
      // nine reads of 1 MiB.
      {"1 MiB", makePicture(Kind::direct, 1000, 2800, 7), 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reads = 0;
    int writes = 0;
    Bytes bytes;
    ASSERT_EQ(readIntoFile(c.picture, 0, reads, writes, bytes), 1);
    EXPECT_EQ(bytes, dibOf(c.picture, 0, 0));
    EXPECT_EQ(writes, c.runs) << "one write per run of rows";
    // The header a second time, then one read per band.
    EXPECT_EQ(reads, 1 + c.bands) << "one read per band";

    ASSERT_EQ(saveFromFile(c.picture, saveHeaderOf(c.picture), 0, reads, writes, bytes), 1);
    std::int32_t result = 0;
    EXPECT_EQ(readIntoMemory(bytes, 0xA5, result), dibOf(c.picture));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(reads, c.runs) << "one read per run of rows";
    // The header, one write per band, the end.
    EXPECT_EQ(writes, 1 + c.runs + 1);
  }
}

TEST_F(FaultsTest, AFailedRunEndsTheTransferWithTheRunsBeforeItInPlace) {
  const Picture p = manyRunsPicture();
  const std::size_t stride = dibStride(p.kind, p.width);
  int reads = 0;
  int writes = 0;
  Bytes bytes;
  // The third run (rows 174 to 260) is not taken: rows 0 to 173 stay, at
  // the end of the bitmap, and nothing is written after the failure.
  EXPECT_EQ(readIntoFile(p, 3, reads, writes, bytes), 0);
  EXPECT_EQ(writes, 3);
  Bytes expected = dibOf(p, 0, 0);
  std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>((400 - 174) * stride), 0x00);
  EXPECT_EQ(bytes, expected);

  // The second run of the bitmap file cannot be read: the first band (rows
  // 0 to 86) is in the PICT, then its end, and no row after.
  EXPECT_EQ(saveFromFile(p, saveHeaderOf(p), 2, reads, writes, bytes), 0);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(writes, 1 + 1 + 1);
  std::int32_t result = 1;
  const Bytes got = readIntoMemory(bytes, 0x5E, result);
  EXPECT_EQ(result, 0);
  const Bytes want = dibOf(p);
  ASSERT_EQ(got.size(), want.size());
  const auto firstBand = static_cast<std::ptrdiff_t>((400 - 87) * stride);
  EXPECT_EQ(Bytes(got.begin() + firstBand, got.end()), Bytes(want.begin() + firstBand, want.end()));
  EXPECT_EQ(Bytes(got.begin(), got.begin() + firstBand), Bytes(static_cast<std::size_t>(firstBand), 0x5E));
}

// QuickTime JPEG pictures: libjpeg's memory comes from the layer's blocks,
// so failing any of those allocations, locks or reads must fail the run, or
// leave it delivering the right picture, with everything, libjpeg's pools
// included, given back.
// One read of the picture in `file` (its header and its pixels, or its
// palette) with call n of op failing, into a bitmap of dibBytes in memory
// or a file; whatever happened, nothing may stay allocated or locked. The
// outcome's bitmap is the palette's colours for a palette read.
Outcome readUnderFault(TempFile& file, Mode mode, std::size_t dibBytes, Op op, int n) {
  TempFile dib;
  HostBlock block(dibBytes);
  FioImageTarget target = mode == Mode::readFile ? fileTarget(dib) : memoryTarget(block);
  dib.handle();
  const int blocksBefore = winlayer::blocksAllocated();
  winlayer::resetFaults();
  winlayer::failNth(op, n);
  Outcome o;
  if (mode == Mode::readPalette) {
    o.palette = api().readPalette(file.handle());
    o.header = o.image = o.palette != HPALETTE{} ? 1 : 0;
  } else {
    FioImageHeader header{};
    o.header = api().readHeader(file.handle(), &header, 0);
    o.image = o.header == 1 ? api().readImg(file.handle(), &target) : 0;
  }
  o.calls = winlayer::callCount(op);
  winlayer::resetFaults();
  EXPECT_EQ(winlayer::blocksAllocated(), blocksBefore);
  EXPECT_EQ(winlayer::blocksLocked(), 0);
  if (o.palette != HPALETTE{}) {
    o.bitmap = Bytes{1};
    for (const Rgb& c : paletteColours(o.palette)) {
      o.bitmap.insert(o.bitmap.end(), {c.r, c.g, c.b});
    }
    DeleteObject(o.palette);
  } else if (mode == Mode::readFile) {
    dib.close();
    o.bitmap = dib.bytes();
  } else {
    o.bitmap = block.get();
  }
  return o;
}

TEST_F(FaultsTest, JpegReadsFailCleanlyAtEveryAllocationLockAndRead) {
  using vexlor::test::JpegColour;
  struct JpegScenario {
    const char* name;
    vexlor::test::JpegShape shape;
    Mode mode;
  };
  auto shape = [](JpegColour colour, bool progressive) {
    vexlor::test::JpegShape s;
    s.width = 120;
    s.height = 90;
    s.colour = colour;
    s.progressive = progressive;
    return s;
  };
  const JpegScenario scenarios[] = {
      {"baseline into memory", shape(JpegColour::ycbcr, false), Mode::readMemory},
      {"progressive into a file", shape(JpegColour::ycbcr, true), Mode::readFile},
      {"CMYK into memory", shape(JpegColour::cmyk, false), Mode::readMemory},
      {"greyscale palette", shape(JpegColour::grey, false), Mode::readPalette},
  };
  const Picture plain = makePicture(Kind::direct, 120, 90);
  for (const JpegScenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Bytes jpeg = vexlor::test::encodeJpeg(s.shape);
    TempFile pict(vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(jpeg, 120, 90)).bytes);
    TempFile plainPict(pictFile(plain));
    const std::size_t stride = s.shape.colour == JpegColour::grey ? 120 : 360;
    auto run = [&](TempFile& file, Op op, int n) { return readUnderFault(file, s.mode, stride * 90, op, n); };
    const Outcome clean = run(pict, Op::alloc, 0);
    ASSERT_EQ(clean.image, 1);
    // libjpeg's decoder record, memory manager, pools and row buffers, for
    // the header call and again for the image call.
    if (s.mode != Mode::readPalette) {
      EXPECT_GT(clean.calls, run(plainPict, Op::alloc, 0).calls + 8);
    }
    for (Op op : {Op::alloc, Op::lock, Op::read}) {
      const int calls = run(pict, op, 0).calls;
      int failed = 0;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message() << opName(op) << " call " << n << " of " << calls << " fails");
        const Outcome o = run(pict, op, n);
        // libjpeg tries a smaller pool after a failed one: a run may still
        // succeed, and must then deliver the picture.
        if (o.header == 1 && o.image == 1) {
          EXPECT_TRUE(o.bitmap == clean.bitmap);
        } else {
          ++failed;
        }
      }
      // Most of libjpeg's allocations have no second try: their faults reach
      // the run.
      if (op == Op::alloc) {
        EXPECT_GT(failed, calls / 2);
      }
    }
  }
}

Bytes readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pictures composed on a canvas: the canvas, the walks' reads and, for the
// JPEG strips, the text and the PNG, libjpeg's pools, FreeType's memory and
// libpng's all fail cleanly, whichever call fails; a run that succeeds
// delivers the clean run's picture.
TEST_F(FaultsTest, ComposedPicturesFailCleanlyAtEveryCall) {
  const struct {
    const char* file;
    std::size_t stride, height;
    Mode mode;
  } scenarios[] = {
      {"Picture14.pict", 1212, 136, Mode::readMemory}, // masked, bounds wider than the frame
      {"J19.pict", 1920, 480, Mode::readFile},         // JPEG strips and their placeholders
      {"1.pict", 624, 437, Mode::readPalette},          // indexed bands
      {"6.pict", 1008, 300, Mode::readMemory},          // text: FreeType's faces and glyphs
      {"sample.pict", 1304, 256, Mode::readFile},       // text in Times and in the Symbol font's face
      {"qt_png.pict", 1500, 662, Mode::readFile},       // a PNG: libpng's memory
      {"u2.pict", 480, 159, Mode::readMemory},          // raw rows, held whole
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.file);
    TempFile pict(readFileBytes(std::string(VEXLOR_REAL_PICTS) + "/" + s.file));
    auto run = [&](Op op, int n) { return readUnderFault(pict, s.mode, s.stride * s.height, op, n); };
    const Outcome clean = run(Op::alloc, 0);
    ASSERT_EQ(clean.image, 1);
    for (Op op : {Op::alloc, Op::lock, Op::realloc, Op::read, Op::write}) {
      const int calls = run(op, 0).calls;
      for (int n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message() << opName(op) << " call " << n << " of " << calls << " fails");
        const Outcome o = run(op, n);
        if (o.header == 1 && o.image == 1) {
          EXPECT_TRUE(o.bitmap == clean.bitmap);
        }
      }
    }
  }
}

// Damaged JPEG streams fail in libjpeg at every stage (its header, the
// first scan, the middle of the rows, the end marker after the last row):
// each time libjpeg's pools go back with the plug-in's buffers.
TEST_F(FaultsTest, RefusedJpegStreamsLeaveNothingAllocated) {
  vexlor::test::JpegShape shape;
  shape.width = 64;
  shape.height = 48;
  for (const bool progressive : {false, true}) {
    shape.progressive = progressive;
    const Bytes jpeg = vexlor::test::encodeJpeg(shape);
    struct Cut {
      const char* name;
      std::size_t keep; // bytes of the stream kept
      std::size_t garbage; // bytes put before the end marker
    } cuts[] = {
        {"in the header", 100, 0},
        {"in the entropy data", jpeg.size() / 2, 0},
        {"before the end marker", jpeg.size() - 2, 0},
        {"garbage before the end marker", jpeg.size(), 16},
    };
    for (const Cut& c : cuts) {
      SCOPED_TRACE(testing::Message() << c.name << (progressive ? ", progressive" : ""));
      Bytes damaged(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(c.keep));
      if (c.garbage != 0) {
        damaged.insert(damaged.end() - 2, c.garbage, 0x5A);
      }
      TempFile pict(vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(damaged, 64, 48)).bytes);
      HostBlock block(192 * 48);
      FioImageTarget target = memoryTarget(block);
      const int before = winlayer::blocksAllocated();
      FioImageHeader header{};
      const std::int32_t read = api().readHeader(pict.handle(), &header, 0);
      EXPECT_EQ(read == 1 ? api().readImg(pict.handle(), &target) : 0, 0);
      EXPECT_EQ(winlayer::blocksAllocated(), before);
      EXPECT_EQ(winlayer::blocksLocked(), 0);
    }
  }
}

TEST_F(FaultsTest, HeaderCallsShareTheSlotsAndReleaseWhatAnEarlierRunLeft) {
  const Picture p = makePicture(Kind::direct, 30, 10);
  TempFile pict(pictFile(p));
  TempFile out;
  const int before = winlayer::blocksAllocated();
  FioImageHeader read{};
  FioImageHeader save = saveHeaderOf(p);
  struct Step {
    const char* what;
    bool saveHeader;
    int held; // the library's blocks afterwards, all locked
  } steps[] = {
      {"read header", false, 3}, {"save header after it", true, 4}, {"save header again", true, 4},
      {"read header after an unused save", false, 3}, {"read header again", false, 3},
  };
  for (const Step& s : steps) {
    const std::int32_t r = s.saveHeader ? api().saveHeader(out.handle(), &save, 0, 0)
                                        : api().readHeader(pict.handle(), &read, 0);
    EXPECT_EQ(r, 1) << s.what;
    EXPECT_EQ(winlayer::blocksAllocated(), before + s.held) << s.what;
    EXPECT_EQ(winlayer::blocksLocked(), s.held) << s.what;
  }
  EXPECT_EQ(api().readPalette(pict.handle()), HPALETTE{}) << "direct colour has no palette";
  EXPECT_EQ(winlayer::blocksAllocated(), before) << "a palette read releases the open run first";
  EXPECT_EQ(winlayer::blocksLocked(), 0);
}

TEST_F(FaultsTest, TheLibraryExportsExactlyTheSixteenNames) {
  const std::string command = "nm -D --defined-only '" + vexlor::pluginPathForHost() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "address type name": functions and data only, not the linker's markers.
    char type = 0;
    char name[400] = {};
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B')) {
      exported.insert(name);
    }
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected;
  for (const vexlor::FioExportName& e : vexlor::kFioExportNames) {
    expected.insert(e.name);
  }
  EXPECT_EQ(exported, expected);
}

} // namespace
} // namespace iface
