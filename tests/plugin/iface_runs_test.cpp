// Host files read and written in runs of rows: pictures whose runs span
// several bands, end at band edges, or end with a short run; what a stop in
// the middle of a run leaves; where the files stand afterwards.
//
// The transfers move up to 256 KiB of bitmap rows per run and give the codec
// up to 256 KiB of rows per band; the decoder's band also ends where its
// 256 KiB of stream bytes run out, which for the nearly incompressible rows
// of makePicture comes a row or two before the line buffer is full.
#include "iface_support.h"

namespace iface {
namespace {

class RunsTest : public PluginTest {};

// Rows that pack to almost nothing (in the PICT the plug-in writes): the
// decoder's bands are then as long as the line buffer, and a run of as many
// rows ends exactly at a band's edge.
Picture flatPicture(Kind kind, int width, int height) {
  Picture p = makePicture(kind, width, height);
  for (int n = 0; n < height; ++n) {
    std::fill_n(p.rows.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * p.rowBytes()),
                p.rowBytes(), static_cast<std::uint8_t>(n * 37));
  }
  return p;
}

struct RunCase {
  const char* what;
  Picture picture;
  std::int32_t offset;
  bool packed = false; // the PICT as the plug-in writes it, not pictFile's literals
};

std::vector<RunCase> runCases() {
  return {
      // 3000-byte rows: runs of 87 rows, bands of 86; the last run has 52.
      {"runs across band edges, a short last run", makePicture(Kind::direct, 1000, 400, 3), 0},
      // 4001-byte rows padded to 4004: runs of 65, bands of 64.
      {"padded rows behind an offset", makePicture(Kind::indexed, 4001, 150, 4), 1078},
      // 1024-byte rows that pack to a few bytes: bands and runs of 256 rows.
      {"runs that end at band edges", flatPicture(Kind::indexed, 1024, 600), 0, true},
      // One run and one band for the whole picture.
      {"a picture of one run", makePicture(Kind::bilevel, 70, 900, 5), 62},
  };
}

TEST_F(RunsTest, FileRowsReadInRunsLandBottomUpAndLeaveTheFileAfterTheFirstBitmapRow) {
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.what);
    const Picture& p = c.picture;
    TempFile pict(c.packed ? pluginPict(p) : pictFile(p));
    FioImageHeader header{};
    ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
    TempFile dib;
    FioImageTarget target = fileTarget(dib);
    EXPECT_EQ(api().readDIBImg(pict.handle(), &target, c.offset), 1);
    // The bitmap's first row, at the offset, is the picture's last and is
    // placed last: the file stands just after it, as after a row-by-row read.
    EXPECT_EQ(_llseek(dib.handle(), 0, 1), c.offset + static_cast<LONG>(dibStride(p.kind, p.width)));
    dib.close();
    EXPECT_EQ(dib.bytes(), dibOf(p, static_cast<std::size_t>(c.offset), 0x00));
  }
}

TEST_F(RunsTest, FileRowsSavedInRunsGiveThePictureOfAMemorySave) {
  for (const RunCase& c : runCases()) {
    SCOPED_TRACE(c.what);
    const Picture& p = c.picture;
    const Bytes bitmap = dibOf(p, static_cast<std::size_t>(c.offset), 0x3C);
    Bytes saved[2];
    for (bool fromFile : {false, true}) {
      TempFile out;
      ASSERT_EQ(openSave(out.handle(), p), 1);
      TempFile sourceFile(bitmap);
      HostBlock block(bitmap.size());
      block.set(bitmap);
      FioImageTarget source = fromFile ? fileTarget(sourceFile) : memoryTarget(block);
      EXPECT_EQ(api().saveDIBImg(out.handle(), &source, c.offset), 1);
      if (fromFile) {
        // The last row taken is the bitmap's first, at the offset, read as
        // far as its pixels go.
        EXPECT_EQ(_llseek(sourceFile.handle(), 0, 1), c.offset + static_cast<LONG>(p.rowBytes()));
      }
      out.close();
      saved[fromFile ? 1 : 0] = out.bytes();
    }
    EXPECT_EQ(saved[1], saved[0]);
    std::int32_t result = 0;
    EXPECT_EQ(readIntoMemory(saved[1], 0xA5, result), dibOf(p));
    EXPECT_EQ(result, 1);
  }
}

TEST_F(RunsTest, AStopInsideARunKeepsTheRowsBeforeItAndNothingAfter) {
  // Runs of 87 rows: row 200 lies inside the third run, 8 rows after 192.
  const Picture p = makePicture(Kind::direct, 1000, 400, 3);
  const std::size_t stride = dibStride(p.kind, p.width);
  for (std::int32_t stopAt : {200, 88, 392}) {
    SCOPED_TRACE(stopAt);
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = stopAt;
    TempFile pict(pictFile(p));
    FioImageHeader header{};
    ASSERT_EQ(api().readHeader(pict.handle(), &header, 0), 1);
    TempFile dib;
    FioImageTarget target = fileTarget(dib);
    EXPECT_EQ(api().readImg(pict.handle(), &target), 0);
    EXPECT_EQ(drainChars(), std::vector<WPARAM>{0x1B});
    std::vector<WaitLog::Call> calls{{0, 399, 0}};
    for (std::int32_t r = 0; r <= stopAt; r += 8) {
      calls.push_back({0, 399, r});
    }
    calls.push_back({0, 399, 399});
    calls.push_back({0, 399, 399});
    EXPECT_EQ(waitLog().calls, calls);
    dib.close();
    // Rows 0 to stopAt - 1 are the last stopAt bitmap rows; the rows below
    // them were never written (the file has zeros there).
    Bytes expected = dibOf(p, 0, 0);
    std::fill(expected.begin(),
              expected.begin() + static_cast<std::ptrdiff_t>((400 - static_cast<std::size_t>(stopAt)) * stride),
              0x00);
    EXPECT_EQ(dib.bytes(), expected);
  }
}

} // namespace
} // namespace iface
