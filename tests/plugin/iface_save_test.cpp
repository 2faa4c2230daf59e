// Saving through the exports: header records and palettes taken in, bitmap
// rows taken from memory blocks and files, PICT files written.
#include "iface_support.h"

namespace iface {
namespace {

// save runs the header call and the image call as one run and closes the output, so that a test
// can compare its bytes; readBack takes the finished file through the read exports. Together they
// let a test check the pixels without depending on how the rows were packed.
class SaveTest : public PluginTest {
protected:
  // Saves the picture from a memory block or a file holding its bitmap at
  // offset; answers the export's result and leaves the PICT file in out.
  static std::int32_t save(const Picture& p, TempFile& out, bool fromFile, std::int32_t offset) {
    // The image call continues the run that a successful header call opened, so there is nothing
    // to go on with after a refusal.
    if (openSave(out.handle(), p) != 1) {
      return 0;
    }
    // The bytes before the offset are 0x3C, so a save that starts at the wrong place takes them
    // for pixels and the comparison with the picture fails.
    const Bytes dib = dibOf(p, static_cast<std::size_t>(offset), 0x3C);
    std::int32_t result;
    if (fromFile) {
      TempFile source(dib);
      FioImageTarget s = fileTarget(source);
      result = offset == 0 ? api().saveImg(out.handle(), &s) : api().saveDIBImg(out.handle(), &s, offset);
      EXPECT_EQ(source.bytes(), dib) << "the source file is only read";
    } else {
      HostBlock block(dib.size());
      block.set(dib);
      FioImageTarget s = memoryTarget(block);
      result = offset == 0 ? api().saveImg(out.handle(), &s) : api().saveDIBImg(out.handle(), &s, offset);
      EXPECT_EQ(block.get(), dib) << "the source block is only read";
    }
    out.close();
    return result;
  }

  // Reads a PICT file back into a bitmap through the exports.
  static Bytes readBack(TempFile& pict, FioImageHeader& header) {
    header = FioImageHeader{};
    // The empty answer differs from the bitmap a test expects, so a refused header shows up in the
    // caller's comparison.
    if (api().readHeader(pict.handle(), &header, 0) != 1) {
      return {};
    }
    // Sized from the header read back and not from the picture saved: a wrong height or stride in
    // the file then shows as a difference in the bitmap.
    HostBlock block(static_cast<std::size_t>(header.rowStride) * static_cast<std::size_t>(header.imageHeight));
    FioImageTarget target = memoryTarget(block);
    EXPECT_EQ(api().readImg(pict.handle(), &target), 1);
    pict.close();
    return block.get();
  }
};

struct RoundTrip {
  Kind kind;
  int width, height;
  bool fromFile;
  // 0 selects saveImg, another value saveDIBImg with the bitmap starting that many bytes into the
  // source.
  std::int32_t offset;
};

TEST_F(SaveTest, PicturesRoundTripThroughSaveAndRead) {
  const RoundTrip cases[] = {
      {Kind::bilevel, 17, 5, false, 0},   {Kind::bilevel, 100, 40, true, 1078},
      {Kind::indexed, 10, 6, true, 0},    {Kind::indexed, 100, 400, false, 1078},
      {Kind::direct, 5, 3, false, 1078},  {Kind::direct, 100, 250, true, 0},
      {Kind::direct, 33, 1, false, 0},    {Kind::indexed, 1, 1, true, 8},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.width << "x" << c.height
                                    << (c.fromFile ? " file" : " memory") << " offset " << c.offset);
    const Picture p = makePicture(c.kind, c.width, c.height, 7);
    TempFile out;
    ASSERT_EQ(save(p, out, c.fromFile, c.offset), 1);
    const Bytes written = out.bytes();
    // pictFile stores literal packets while the plug-in packs its rows, so only the header bytes
    // can be compared directly; the rows are checked by reading them back.
    const Bytes expected = pictFile(p);
    const std::size_t headerBytes = pictHeaderBytes(c.kind);
    // The comparison below takes headerBytes bytes from written, so the file must be longer than
    // that.
    ASSERT_GT(written.size(), headerBytes);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(headerBytes)),
              Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(headerBytes)));
    EXPECT_EQ(written[written.size() - 2], 0x00);
    EXPECT_EQ(written.back(), 0xFF);
    // Opcodes in this PICT version start at even distances from the picture's start at byte 512.
    // Row data of odd length therefore needs one pad byte before the end opcode 0x00FF.
    EXPECT_EQ((written.size() - 2 - 512) % 2, 0u) << "the end opcode stands at an even distance";

    FioImageHeader header;
    EXPECT_EQ(readBack(out, header), dibOf(p));
    EXPECT_EQ(header.imageType, hostTypeOf(c.kind));
    EXPECT_EQ(header.xDpi, 72);
  }
}

TEST_F(SaveTest, UnpackedPicturesAreWrittenByteForByte) {
  // Rows of fewer than 8 bytes are stored as they are: the whole file is fixed.
  for (const Picture& p : {makePicture(Kind::bilevel, 56, 9), makePicture(Kind::bilevel, 3, 2),
                           makePicture(Kind::indexed, 1, 5), makePicture(Kind::indexed, 7, 3)}) {
    TempFile out;
    ASSERT_EQ(save(p, out, false, 0), 1);
    EXPECT_EQ(out.bytes(), pictFile(p)) << static_cast<int>(p.kind) << " width " << p.width;
  }
}

TEST_F(SaveTest, BilevelRowsAreInvertedWhenEntryZeroIsTheDarker) {
  const Picture p = makePicture(Kind::bilevel, 40, 6);
  Picture inverted = p;
  // Width 40 fills 5 bytes exactly, so inverting whole bytes changes no spare bits. At 5 bytes the
  // rows are also stored unpacked, which allows the byte-for-byte comparison at the end.
  for (std::uint8_t& b : inverted.rows) {
    b = static_cast<std::uint8_t>(~b);
  }
  TempFile out;
  FioImageHeader header = saveHeaderOf(p);
  // Black comes first here, the reverse of the white, black order the read side reports. A 0 bit
  // in the host's rows now means black, so the bits must be flipped on their way into the file.
  header.hPalette = makeHostPalette({{0, 0, 0}, {255, 255, 255}});
  ASSERT_EQ(api().saveHeader(out.handle(), &header, 1, 0), 1);
  // Deleted before the rows are saved: saveHeader has to take what it needs from the palette
  // during its own call.
  DeleteObject(header.hPalette);
  HostBlock block(dibOf(p).size());
  block.set(dibOf(p));
  FioImageTarget source = memoryTarget(block);
  ASSERT_EQ(api().saveImg(out.handle(), &source), 1);
  out.close();
  EXPECT_EQ(out.bytes(), pictFile(inverted));
}

// The colour table of a saved indexed picture: 256 entries of value, red,
// green, blue words from offset 620.
std::vector<Rgb> colourTable(const Bytes& file) {
  std::vector<Rgb> out;
  for (std::size_t i = 0; i < 256; ++i) {
    const std::size_t at = 620 + 8 * i;
    // Each component is a big-endian 16-bit word and its high byte is the 8-bit colour. Entry 1
    // starts at 628, with red at 630, green at 632 and blue at 634.
    out.push_back(Rgb{file[at + 2], file[at + 4], file[at + 6]});
  }
  return out;
}

TEST_F(SaveTest, PaletteAreaTakesTheHostsEntriesAndZerosTheRest) {
  struct Case {
    const char* what;
    std::size_t entries; // 0: no palette handle
    int usePalette;
    // How many of the host's colours reach the file: at most the 256 the table holds, and none
    // when usePalette is 0, even with a good handle.
    std::size_t taken;
  } cases[] = {
      {"16 entries", 16, 1, 16},          {"300 entries", 300, 1, 256},
      {"no handle", 0, 1, 0},             {"usePalette 0", 256, 0, 0},
  };
  const Picture p = makePicture(Kind::indexed, 12, 2);
  for (const Case& c : cases) {
    const std::vector<Rgb> host = rampColours(c.entries);
    FioImageHeader header = saveHeaderOf(p);
    header.hPalette = c.entries == 0 ? HPALETTE{} : makeHostPalette(host);
    TempFile out;
    ASSERT_EQ(api().saveHeader(out.handle(), &header, c.usePalette, 0), 1) << c.what;
    if (header.hPalette != HPALETTE{}) {
      DeleteObject(header.hPalette);
    }
    HostBlock block(dibOf(p).size());
    block.set(dibOf(p));
    FioImageTarget source = memoryTarget(block);
    ASSERT_EQ(api().saveImg(out.handle(), &source), 1) << c.what;
    out.close();
    std::vector<Rgb> expected(256, Rgb{0, 0, 0});
    // For the case without a handle host is empty and taken is 0, so nothing is copied and the
    // whole table stays black.
    std::copy_n(host.begin(), c.taken, expected.begin());
    EXPECT_EQ(colourTable(out.bytes()), expected) << c.what;
  }
}

TEST_F(SaveTest, AnEmptyHostPaletteIsRefused) {
  const HPALETTE empty = makeHostPalette({});
  // Whether a palette of 0 entries can be made is up to the system, so the test is skipped where
  // it cannot.
  if (empty == HPALETTE{}) {
    GTEST_SKIP() << "this system makes no palette of 0 entries";
  }
  const Picture p = makePicture(Kind::indexed, 12, 2);
  FioImageHeader header = saveHeaderOf(p);
  header.hPalette = empty;
  TempFile out;
  EXPECT_EQ(api().saveHeader(out.handle(), &header, 1, 0), 0);
  DeleteObject(empty);
  HostBlock block(dibOf(p).size());
  FioImageTarget source = memoryTarget(block);
  EXPECT_EQ(api().saveImg(out.handle(), &source), 0) << "no run is open after a refused header";
}

TEST_F(SaveTest, HeaderRecordsThatCannotBeSavedAreRefused) {
  const Picture p = makePicture(Kind::direct, 5, 3);
  struct Case {
    const char* what;
    // A change to one field of a header that is otherwise good, so a refusal can only come from
    // that field. A row of this picture has 5 * 3 = 15 bytes, which makes a stride of 14 one byte
    // too short.
    void (*change)(FioImageHeader&);
  } cases[] = {
      {"4 bits per pixel", [](FioImageHeader& h) { h.bitsPerPixel = 4; }},
      {"32 bits per pixel", [](FioImageHeader& h) { h.bitsPerPixel = 32; }},
      {"width 0", [](FioImageHeader& h) { h.imageWidth = 0; }},
      {"negative width", [](FioImageHeader& h) { h.imageWidth = -5; }},
      {"height 0", [](FioImageHeader& h) { h.imageHeight = 0; }},
      {"negative height", [](FioImageHeader& h) { h.imageHeight = -3; }},
      {"stride below the row", [](FioImageHeader& h) { h.rowStride = 14; }},
      {"negative stride", [](FioImageHeader& h) { h.rowStride = -16; }},
  };
  for (const Case& c : cases) {
    FioImageHeader header = saveHeaderOf(p);
    c.change(header);
    TempFile out;
    EXPECT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 0) << c.what;
    // 4096 bytes are far more than the 48 the bitmap needs, so the refusal below cannot be blamed
    // on a small source.
    HostBlock block(1 << 12);
    FioImageTarget source = memoryTarget(block);
    EXPECT_EQ(api().saveImg(out.handle(), &source), 0) << c.what;
    out.close();
    EXPECT_TRUE(out.bytes().empty()) << c.what;
  }
  FioImageHeader header = saveHeaderOf(p);
  EXPECT_EQ(api().saveHeader(HFILE_ERROR, &header, 0, 0), 0);
  TempFile out;
  EXPECT_EQ(api().saveHeader(out.handle(), nullptr, 0, 0), 0);
  // A stride of exactly the row's bytes is enough: rows need not be padded.
  Picture tight = makePicture(Kind::direct, 5, 3);
  FioImageHeader exact = saveHeaderOf(tight);
  // 5 pixels of 3 bytes, without the pad byte that would make it 16.
  exact.rowStride = 15;
  EXPECT_EQ(api().saveHeader(out.handle(), &exact, 0, 0), 1);
}

TEST_F(SaveTest, TheTypeComesFromTheBitsPerPixel) {
  const Picture p = makePicture(Kind::direct, 6, 4);
  FioImageHeader header = saveHeaderOf(p);
  // The type now contradicts the 24 bits per pixel. The bits decide, and the file reads back as
  // direct.
  header.imageType = fioTypeBilevel;
  TempFile out;
  ASSERT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
  HostBlock block(dibOf(p).size());
  block.set(dibOf(p));
  FioImageTarget source = memoryTarget(block);
  ASSERT_EQ(api().saveImg(out.handle(), &source), 1);
  out.close();
  FioImageHeader back;
  EXPECT_EQ(readBack(out, back), dibOf(p));
  EXPECT_EQ(back.imageType, fioTypeDirect);
}

TEST_F(SaveTest, HeaderWritesNothingAndARefusedFileLeavesTheRunOpen) {
  const Picture p = makePicture(Kind::indexed, 20, 10);
  // Old content in the output shows whether the header call writes to it.
  TempFile out(Bytes(100, 0x77));
  FioImageHeader header = saveHeaderOf(p);
  ASSERT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
  EXPECT_EQ(_llseek(out.handle(), 0, 1), 0) << "the output stands at its first byte";
  EXPECT_EQ(readAt(out.handle(), 200), Bytes(100, 0x77)) << "nothing written yet";
  // The check above has read from the output, so it goes back to byte 0 before the picture is
  // written.
  _llseek(out.handle(), 0, 0);

  HostBlock block(dibOf(p).size());
  block.set(dibOf(p));
  FioImageTarget source = memoryTarget(block);
  // The bad handle fails this call but does not end the run: the next saveImg succeeds without a
  // second saveHeader.
  EXPECT_EQ(api().saveImg(HFILE_ERROR, &source), 0);
  EXPECT_EQ(api().saveImg(out.handle(), &source), 1);
  out.close();
  FioImageHeader back;
  EXPECT_EQ(readBack(out, back), dibOf(p));
}

// Mend: a save that failed before its first band used to write an end
// behind nothing, two or three bytes long by whatever the state area held.
// The file is left as the header call left it: here, as it was.
TEST_F(SaveTest, AnEarlyFailureLeavesTheFileAsTheHeaderCallLeftIt) {
  const Picture p = makePicture(Kind::direct, 20, 12);
  const Bytes dib = dibOf(p);
  const Bytes before(100, 0x77);
  struct Case {
    const char* what;
    Bytes source;      // the source file's content
    bool noFile;       // a source descriptor with file -1
    // Row 0 is the first row asked about, so this stop comes before a band is written.
    std::int32_t stop; // the waiting callback stops at this row; -1 never
  } cases[] = {
      {"empty source file", {}, false, -1},
      {"source file one byte short", Bytes(dib.begin(), dib.end() - 1), false, -1},
      {"source file -1", dib, true, -1},
      {"stop at the first row", dib, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile out(before);
    FioImageHeader header = saveHeaderOf(p);
    ASSERT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
    if (c.stop >= 0) {
      // The log is reset before stopAt is set, as the reset would wipe it. Nothing in the loop
      // removes the callback again, so the stopping case stands last.
      waitLog() = WaitLog{};
      waitLog().stopAt = c.stop;
      api().setWaitingCallback(recordingCallback);
    }
    TempFile source(c.source);
    FioImageTarget s = fileTarget(source);
    if (c.noFile) {
      s.fileHandle = HFILE_ERROR;
    }
    EXPECT_EQ(api().saveImg(out.handle(), &s), 0);
    out.close();
    EXPECT_EQ(out.bytes(), before);
  }
}

} // namespace
} // namespace iface
