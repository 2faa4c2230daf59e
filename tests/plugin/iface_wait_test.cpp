// The waiting callback as the image transfers call it: progress, stop, and
// when it is forgotten.
#include "iface_support.h"
#include "support/drawings.h"
#include "support/jpeg_pictures.h"

namespace iface {
namespace {

using Call = WaitLog::Call;

class WaitTest : public PluginTest {
protected:
  // Reads the picture into a file, or a memory block announced as
  // totalBytes; answers the export's result.
  static std::int32_t readInto(const Picture& p, bool toFile, std::int32_t totalBytes, Bytes& bitmap) {
    TempFile pict(pictFile(p));
    FioImageHeader header{};
    EXPECT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
    std::int32_t result;
    if (toFile) {
      TempFile dib;
      FioImageTarget target = fileTarget(dib, totalBytes);
      result = api().readImg(pict.handle(), &target);
      dib.close();
      bitmap = dib.bytes();
    } else {
      HostBlock block(dibOf(p).size());
      FioImageTarget target = memoryTarget(block, totalBytes);
      result = api().readImg(pict.handle(), &target);
      bitmap = block.get();
    }
    return result;
  }

  // The calls a transfer of h rows with progress makes when no step stops it.
  static std::vector<Call> fullSequence(std::int32_t h) {
    std::vector<Call> calls{{0, h - 1, 0}};
    for (std::int32_t r = 0; r < h; r += 8) {
      calls.push_back({0, h - 1, r});
    }
    calls.push_back({0, h - 1, h - 1});
    calls.push_back({0, h - 1, h - 1});
    return calls;
  }

  // A progressive grey JPEG picture of w x h in a QuickTime record.
  static Bytes progressiveJpegPicture(int w, int h) {
    vexlor::test::JpegShape shape;
    shape.width = w;
    shape.height = h;
    shape.colour = vexlor::test::JpegColour::grey;
    shape.progressive = true;
    return vexlor::test::buildQuickTimePict(vexlor::test::quickTimeParams(vexlor::test::encodeJpeg(shape), w, h))
        .bytes;
  }

  // Whether the callback is still registered: a file transfer calls it if so.
  static bool stillRegistered() {
    waitLog().calls.clear();
    Bytes ignored;
    readInto(makePicture(Kind::bilevel, 8, 2), true, 0, ignored);
    const bool called = !waitLog().calls.empty();
    waitLog().calls.clear();
    return called;
  }
};

TEST_F(WaitTest, FileReadReportsEveryEighthRowAndForgetsTheCallback) {
  const Picture p = makePicture(Kind::indexed, 12, 20);
  api().setWaitingCallback(recordingCallback);
  Bytes bitmap;
  EXPECT_EQ(readInto(p, true, 0, bitmap), 1);
  EXPECT_EQ(bitmap, dibOf(p, 0, 0));
  EXPECT_EQ(waitLog().calls, (std::vector<Call>{{0, 19, 0}, {0, 19, 0}, {0, 19, 8}, {0, 19, 16},
                                                 {0, 19, 19}, {0, 19, 19}}));
  EXPECT_FALSE(stillRegistered());
}

TEST_F(WaitTest, MemoryTargetsReportOnlyAbove786432Bytes) {
  const Picture p = makePicture(Kind::bilevel, 30, 20);
  struct Case {
    std::int32_t totalBytes;
    bool reports;
  } cases[] = {{0, false}, {786432, false}, {-1, false}, {786433, true}, {0x7FFFFFFF, true}};
  for (const Case& c : cases) {
    api().setWaitingCallback(recordingCallback);
    waitLog().calls.clear();
    Bytes bitmap;
    EXPECT_EQ(readInto(p, false, c.totalBytes, bitmap), 1);
    EXPECT_EQ(bitmap, dibOf(p));
    EXPECT_EQ(waitLog().calls, c.reports ? fullSequence(20) : std::vector<Call>{}) << c.totalBytes;
    EXPECT_EQ(stillRegistered(), !c.reports) << c.totalBytes;
  }
}

TEST_F(WaitTest, StopAtRowEightKeepsRowsZeroToSevenAndPostsEscape) {
  const Picture p = makePicture(Kind::direct, 7, 20);
  const std::size_t stride = dibStride(p.kind, p.width);
  for (bool toFile : {true, false}) {
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = 8;
    Bytes bitmap;
    EXPECT_EQ(readInto(p, toFile, toFile ? 0 : 0x100000, bitmap), 0);
    EXPECT_EQ(waitLog().calls,
              (std::vector<Call>{{0, 19, 0}, {0, 19, 0}, {0, 19, 8}, {0, 19, 19}, {0, 19, 19}}));
    EXPECT_EQ(drainChars(), std::vector<WPARAM>{0x1B});
    // Rows 0 to 7 are the top of the picture, the last eight bitmap rows.
    Bytes expected = dibOf(p, 0, 0);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(12 * stride),
              toFile ? 0x00 : 0xA5);
    EXPECT_EQ(bitmap, expected) << (toFile ? "file" : "memory");
    EXPECT_FALSE(stillRegistered());
  }
}

// A progressive JPEG reads all its scans before its first row: the callback
// is asked on the way, at row 0, so that a stop there ends the read.
TEST_F(WaitTest, AProgressiveJpegsScansAskBeforeItsFirstRowAndMayStop) {
  TempFile pict(progressiveJpegPicture(1024, 512));
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "going on");
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = stop ? 0 : -1;
    FioImageHeader header{};
    ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
    TempFile dib;
    FioImageTarget target = fileTarget(dib);
    EXPECT_EQ(api().readImg(pict.handle(), &target), stop ? 0 : 1);
    const std::vector<Call>& calls = waitLog().calls;
    // Before row 8 comes: the begin call, the row-0 step, and the scans'.
    const auto row8 = std::find(calls.begin(), calls.end(), Call{0, 511, 8});
    EXPECT_GT(std::count(calls.begin(), row8, Call{0, 511, 0}), stop ? 1 : 4);
    if (stop) {
      EXPECT_EQ(row8, calls.end());
      EXPECT_EQ(calls.back(), (Call{0, 511, 511}));
      EXPECT_EQ(drainChars(), std::vector<WPARAM>{0x1B});
    } else {
      EXPECT_NE(row8, calls.end());
      EXPECT_TRUE(drainChars().empty());
    }
    EXPECT_FALSE(stillRegistered());
  }
}

// A drawing that works long gives the host its turn on the way, at row 0,
// into a memory block of any size: a small one, which has no progress,
// included. Its calls come without the begin and end calls, and the callback
// stays registered; a stop at the second call ends the read there.
TEST_F(WaitTest, ALongDrawingAsksOnEveryTargetAndMayStop) {
  vexlor::test::Bytes rects;
  for (int i = 0; i < 200; ++i) {
    const vexlor::test::Bytes paint = {0x31, 0, 0, 0, 0, 0x03, 0xE8, 0x03, 0xE8}; // PaintRect 1000 x 1000
    rects.insert(rects.end(), paint.begin(), paint.end());
  }
  TempFile pict(vexlor::test::version1Picture(1000, 1000, rects));
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "going on");
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAtCall = stop ? 2 : 0;
    FioImageHeader header{};
    ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
    ASSERT_EQ(header.bitsPerPixel, 1);
    HostBlock block(128 * 1000); // rows of 1000 bits padded to 4 bytes
    FioImageTarget target = memoryTarget(block);
    EXPECT_EQ(api().readImg(pict.handle(), &target), stop ? 0 : 1);
    const std::vector<Call>& calls = waitLog().calls;
    if (stop) {
      EXPECT_EQ(calls, (std::vector<Call>{{0, 999, 0}, {0, 999, 0}}));
    } else {
      EXPECT_GE(calls.size(), 4u);
      EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{0, 999, 0}), static_cast<std::ptrdiff_t>(calls.size()));
      Bytes black;
      for (int row = 0; row < 1000; ++row) {
        black.insert(black.end(), 125, 0xFF); // every pixel painted
        black.insert(black.end(), 3, 0x00);
      }
      EXPECT_EQ(block.get(), black);
    }
    EXPECT_TRUE(stillRegistered());
    api().setWaitingCallback(nullptr);
  }
}

// A progressive JPEG streamed into a memory block too small for progress
// asks nothing during its scans, as before: only drawings on the canvas
// ask on every target.
TEST_F(WaitTest, AStreamedJpegIntoASmallBlockAsksNothing) {
  TempFile pict(progressiveJpegPicture(256, 128));
  api().setWaitingCallback(recordingCallback);
  waitLog() = WaitLog{};
  FioImageHeader header{};
  ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
  HostBlock block(std::size_t{static_cast<std::uint16_t>(header.rowStride)} * 128);
  FioImageTarget target = memoryTarget(block);
  EXPECT_EQ(api().readImg(pict.handle(), &target), 1);
  EXPECT_TRUE(waitLog().calls.empty());
  EXPECT_TRUE(stillRegistered());
  api().setWaitingCallback(nullptr);
}

TEST_F(WaitTest, AStopAnswerToTheBeginCallIsIgnored) {
  const Picture p = makePicture(Kind::indexed, 9, 12);
  api().setWaitingCallback(recordingCallback);
  waitLog().stopOnFirstCall = true;
  Bytes bitmap;
  EXPECT_EQ(readInto(p, true, 0, bitmap), 1);
  EXPECT_EQ(bitmap, dibOf(p, 0, 0));
  EXPECT_EQ(waitLog().calls, fullSequence(12));
  EXPECT_TRUE(drainChars().empty());
}

TEST_F(WaitTest, NoCallbackMeansEveryStepGoesOn) {
  const Picture p = makePicture(Kind::bilevel, 30, 40);
  Bytes bitmap;
  EXPECT_EQ(readInto(p, true, 0, bitmap), 1);
  EXPECT_EQ(bitmap, dibOf(p, 0, 0));
  EXPECT_TRUE(waitLog().calls.empty());
}

TEST_F(WaitTest, SavingReportsAndAStopInTheFirstBandWritesNothing) {
  // 300-byte rows: bands, and runs of a source file's rows, of 873 rows (as
  // many as fit in 256 KiB), so row 8 lies in the first band and row 880 in
  // the second.
  const Picture p = makePicture(Kind::direct, 100, 1000);
  const Bytes dib = dibOf(p);
  struct Case {
    std::int32_t stopAt;
    bool fromFile;
    std::int32_t totalBytes;
  } cases[] = {{8, true, 0}, {-1, true, 0}, {-1, false, 786432}, {880, false, 786433}, {880, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop at " << c.stopAt << (c.fromFile ? " file" : " memory"));
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = c.stopAt;
    TempFile out;
    FioImageHeader header = saveHeaderOf(p);
    ASSERT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
    TempFile sourceFile(dib);
    HostBlock block(dib.size());
    block.set(dib);
    FioImageTarget source = c.fromFile ? fileTarget(sourceFile, c.totalBytes) : memoryTarget(block, c.totalBytes);
    const std::int32_t result = api().saveImg(out.handle(), &source);
    out.close();
    EXPECT_TRUE(drainChars().empty()) << "saving posts no Escape";
    const bool reports = c.fromFile || c.totalBytes > 786432;
    if (c.stopAt < 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(waitLog().calls, reports ? fullSequence(1000) : std::vector<Call>{});
      EXPECT_EQ(stillRegistered(), !reports);
      continue;
    }
    EXPECT_EQ(result, 0);
    std::vector<Call> expected{{0, 999, 0}};
    for (std::int32_t r = 0; r <= c.stopAt; r += 8) {
      expected.push_back({0, 999, r});
    }
    expected.push_back({0, 999, 999});
    expected.push_back({0, 999, 999});
    EXPECT_EQ(waitLog().calls, expected);
    EXPECT_FALSE(stillRegistered());
    const Bytes written = out.bytes();
    if (c.stopAt < 873) {
      EXPECT_TRUE(written.empty()) << "the stop came before the first band was encoded";
    } else {
      // The first band stands behind the header, then the file ends: the
      // picture reads back as far as that band and no further.
      TempFile cut(written);
      FioImageHeader back{};
      ASSERT_EQ(api().readHeader(cut.handle(), &back, 0), 1);
      HostBlock target(dib.size());
      FioImageTarget t = memoryTarget(target);
      EXPECT_EQ(api().readImg(cut.handle(), &t), 0);
      const Bytes got = target.get();
      const auto bandStart = static_cast<std::ptrdiff_t>((1000 - 873) * 300);
      EXPECT_EQ(Bytes(got.begin() + bandStart, got.end()), Bytes(dib.begin() + bandStart, dib.end()));
      EXPECT_EQ(got[static_cast<std::size_t>(bandStart) - 1], 0xA5) << "row 873 was never written";
    }
  }
}

// What a callback that calls the library back is given to call it with: a
// second picture, a file to save into, a block to read into. All of it
// valid, so that outside a transfer every call would do its work.
struct CallBack {
  TempFile* pict = nullptr;
  TempFile* out = nullptr;
  HostBlock* block = nullptr;
  FioImageHeader saveHeader{};
  int calls = 0;
  std::vector<std::string> accepted; // calls that did not answer their failure value
};

CallBack& callBack() {
  static CallBack c;
  return c;
}

std::int32_t PICT_STDCALL callingBackCallback(std::int32_t, std::int32_t, std::int32_t) {
  CallBack& c = callBack();
  ++c.calls;
  const auto expect = [&c](bool refused, const char* what) {
    if (!refused) {
      c.accepted.push_back(what);
    }
  };
  const HPALETTE palette = api().readPalette(c.pict->handle());
  expect(palette == HPALETTE{}, "fioReadPalette");
  if (palette != HPALETTE{}) {
    DeleteObject(palette);
  }
  std::array<std::uint8_t, 32> record;
  record.fill(0x5A);
  const std::array<std::uint8_t, 32> untouched = record;
  expect(api().readHeader(c.pict->handle(), reinterpret_cast<FioImageHeader*>(record.data()), 1) == 0 &&
             record == untouched,
         "fioReadHeader");
  FioImageTarget target = memoryTarget(*c.block);
  expect(api().readImg(c.pict->handle(), &target) == 0, "fioReadImg");
  expect(api().readDIBImg(c.pict->handle(), &target, 0) == 0, "fioReadDIBImg");
  FioImageHeader header = c.saveHeader;
  expect(api().saveHeader(c.out->handle(), &header, 0, 0) == 0, "fioSaveHeader");
  expect(api().saveImg(c.out->handle(), &target) == 0, "fioSaveImg");
  expect(api().saveDIBImg(c.out->handle(), &target, 0) == 0, "fioSaveDIBImg");
  // The calls that touch no run answer as they always do.
  FioCapRecord cap{};
  expect(api().getCap(&cap) == 1, "fioGetCap");
  expect(api().savePalette(0, 0) == 0 && api().saveData(0, 0, 0, 0) == 0 &&
             api().isCorrectHeader(0) == 0 && api().needSaveOption() == 0 &&
             api().needReadOption() == 0 && api().setSaveOption(0) == 0,
         "the inert exports");
  api().setReadOption(0);
  expect(api().setWaitingCallback(callingBackCallback) == callingBackCallback,
         "fioSetWaitingCallback");
  return 0;
}

// Mend: exports called from inside the waiting callback used to release and
// replace the buffers of the transfer under way (a save then divided by zero
// in the DLL, a read went on in freed memory). Every call that touches the
// run now answers its failure value and changes nothing; the transfer goes
// on as if the host had not called.
TEST_F(WaitTest, CallsFromTheCallbackAreRefusedAndTheTransferGoesOn) {
  const Picture p = makePicture(Kind::indexed, 30, 20);
  const Picture other = makePicture(Kind::bilevel, 16, 4, 9);
  const Bytes dib = dibOf(p);
  struct Case {
    const char* what;
    bool save, file;
  } cases[] = {{"read into memory", false, false}, {"read into a file", false, true},
               {"save from memory", true, false}, {"save from a file", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile otherPict(pictFile(other));
    TempFile otherOut;
    HostBlock otherBlock(dibOf(other).size(), 0x11);
    callBack() = CallBack{&otherPict, &otherOut, &otherBlock, saveHeaderOf(other), 0, {}};
    api().setWaitingCallback(callingBackCallback);

    // Memory targets report progress above 786432 bytes; the block itself
    // is as large as the bitmap.
    const std::int32_t totalBytes = c.file ? 0 : 0x100000;
    TempFile pict(pictFile(p));
    TempFile dibFile(c.save ? dib : Bytes{});
    HostBlock block(dib.size(), 0x11);
    if (c.save) {
      block.set(dib);
    }
    FioImageTarget target = c.file ? fileTarget(dibFile, totalBytes) : memoryTarget(block, totalBytes);
    TempFile out;
    if (c.save) {
      FioImageHeader header = saveHeaderOf(p);
      header.hPalette = makeHostPalette(p.colours);
      ASSERT_EQ(api().saveHeader(out.handle(), &header, 1, 0), 1);
      DeleteObject(header.hPalette);
      EXPECT_EQ(api().saveImg(out.handle(), &target), 1);
    } else {
      FioImageHeader header{};
      ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
      EXPECT_EQ(api().readImg(pict.handle(), &target), 1);
    }
    EXPECT_EQ(callBack().calls, 6) << "begin, rows 0, 8 and 16, the closing step and the end";
    EXPECT_EQ(callBack().accepted, std::vector<std::string>{});

    if (c.save) {
      // The picture reads back whole.
      out.close();
      FioImageHeader back{};
      ASSERT_EQ(api().readHeader(out.handle(), &back, 0), 1);
      HostBlock bits(dib.size());
      FioImageTarget t = memoryTarget(bits);
      EXPECT_EQ(api().readImg(out.handle(), &t), 1);
      EXPECT_EQ(bits.get(), dib);
    } else {
      dibFile.close();
      EXPECT_EQ(c.file ? dibFile.bytes() : block.get(), dib);
    }
    otherOut.close();
    EXPECT_TRUE(otherOut.bytes().empty());
    EXPECT_EQ(otherBlock.get(), Bytes(dibOf(other).size(), 0x11));
    api().setWaitingCallback(nullptr);
  }
}

} // namespace
} // namespace iface
