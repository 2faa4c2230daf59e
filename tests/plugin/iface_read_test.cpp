// Reading through the exports: header records, palettes, and the bitmap rows
// delivered into memory blocks and files.
#include "iface_support.h"

namespace iface {
namespace {

class ReadTest : public PluginTest {};

// A header record the host has filled with its own bytes before the call.
struct HeaderBuffer {
  // The 0x5A fill makes a stray write visible: a byte the call leaves alone still reads 0x5A
  // afterwards, which a zeroed record could not tell from a written zero.
  HeaderBuffer() { bytes.fill(0x5A); }
  FioImageHeader* record() { return reinterpret_cast<FioImageHeader*>(bytes.data()); }
  // Aligned to 4 because record() views these raw bytes as a FioImageHeader with wider fields.
  alignas(4) std::array<std::uint8_t, 32> bytes;
};

// The rowStride expected is the pixel bytes of a row rounded up to a multiple of 4: 10 indexed
// pixels take 10 bytes and give 12, 17 bilevel pixels take 3 and give 4, 5 direct pixels take 15
// and give 16.
struct HeaderCase {
  Kind kind;
  int width, height, dpi;
  std::int16_t imageType, bitsPerPixel, rowStride;
};

TEST_F(ReadTest, HeaderRecordDescribesEachKind) {
  const HeaderCase cases[] = {
      {Kind::indexed, 10, 3, 72, 3, 8, 12},
      {Kind::bilevel, 17, 2, 300, 0, 1, 4},
      {Kind::direct, 5, 3, 300, 1, 24, 16},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Picture p = makePicture(c.kind, c.width, c.height);
    p.dpi = c.dpi;
    const Bytes file = pictFile(p);
    TempFile pict(file);
    // Both passes use the same open file, so the second relies on the seek at the end of the loop
    // body.
    for (int wantPalette : {1, 0}) {
      HeaderBuffer buffer;
      ASSERT_EQ(api().readHeader(pict.handle(), buffer.record(), wantPalette), 1);
      const FioImageHeader& h = *buffer.record();
      EXPECT_EQ(h.imageType, c.imageType);
      EXPECT_EQ(h.imageWidth, c.width);
      EXPECT_EQ(h.imageHeight, c.height);
      EXPECT_EQ(h.rowStride, c.rowStride);
      EXPECT_EQ(h.bitsPerPixel, c.bitsPerPixel);
      EXPECT_EQ(h.xDpi, c.dpi);
      EXPECT_EQ(h.yDpi, c.dpi);
      EXPECT_EQ(h.formatCode, 6);
      // Bytes on both sides of hPalette that the call must leave as the host filled them.
      for (std::size_t i : {14u, 15u, 20u, 23u, 27u, 30u, 31u}) {
        EXPECT_EQ(buffer.bytes[i], 0x5A) << "host byte " << i;
      }
      std::vector<Rgb> expected;
      if (c.kind == Kind::indexed) {
        expected = p.colours;
      } else if (c.kind == Kind::bilevel) {
        expected = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};
      }
      // A direct picture has no palette, and its handle is null in both passes. As the buffer
      // started as 0x5A, the call has to store that null even when no palette was asked for.
      if (c.kind == Kind::direct) {
        EXPECT_EQ(h.hPalette, HPALETTE{});
      } else if (wantPalette != 0) {
        EXPECT_EQ(paletteColours(h.hPalette), expected);
        // The palette handed out belongs to the caller, who deletes it.
        DeleteObject(h.hPalette);
      } else {
        // Without a request the four bytes of hPalette stay untouched for the kinds that have a
        // palette, so a host must not take the field for a handle then.
        for (std::size_t i = 16; i < 20; ++i) {
          EXPECT_EQ(buffer.bytes[i], 0x5A) << "hPalette byte " << i << " written without a request";
        }
      }
      // The file is back at its first byte for the image call.
      EXPECT_EQ(readAt(pict.handle(), 16), Bytes(file.begin(), file.begin() + 16));
      // The check above has read from the file, so it goes back to byte 0 for the next readHeader.
      _llseek(pict.handle(), 0, 0);
    }
  }
}

TEST_F(ReadTest, ReadPaletteByKind) {
  struct Case {
    Kind kind;
    // 0 stands for a null handle, not for a palette without entries.
    std::size_t entries;
  } cases[] = {{Kind::indexed, 256}, {Kind::bilevel, 2}, {Kind::direct, 0}};
  for (const Case& c : cases) {
    const Picture p = makePicture(c.kind, 9, 2);
    TempFile pict(pictFile(p));
    const HPALETTE palette = api().readPalette(pict.handle());
    if (c.entries == 0) {
      EXPECT_EQ(palette, HPALETTE{});
      continue;
    }
    const std::vector<Rgb> colours = paletteColours(palette);
    ASSERT_EQ(colours.size(), c.entries);
    if (c.kind == Kind::indexed) {
      EXPECT_EQ(colours, p.colours);
    } else {
      EXPECT_EQ(colours, (std::vector<Rgb>{{255, 255, 255}, {0, 0, 0}}));
    }
    DeleteObject(palette);
  }
}

TEST_F(ReadTest, EntriesBeyondAShortColourTableAreBlack) {
  const Picture p = makePicture(Kind::indexed, 12, 3);
  PictOptions options;
  options.tableEntries = 16;
  TempFile pict(pictFile(p, options));
  // 16 colours come from the file and the other 240 must be black, so the palette has 256 entries
  // however short the stored table is.
  std::vector<Rgb> expected(256, Rgb{0, 0, 0});
  std::copy_n(p.colours.begin(), 16, expected.begin());

  const HPALETTE fromPaletteRead = api().readPalette(pict.handle());
  EXPECT_EQ(paletteColours(fromPaletteRead), expected);
  DeleteObject(fromPaletteRead);
  FioImageHeader header{};
  ASSERT_EQ(api().readHeader(pict.handle(), &header, 1), 1);
  EXPECT_EQ(paletteColours(header.hPalette), expected);
  DeleteObject(header.hPalette);
  HostBlock block(dibOf(p).size());
  FioImageTarget target = memoryTarget(block);
  // The short table affects the palette alone: pixel values of 16 and above reach the bitmap
  // unchanged.
  EXPECT_EQ(api().readImg(pict.handle(), &target), 1);
  EXPECT_EQ(block.get(), dibOf(p));
}

TEST_F(ReadTest, FilesThatAreNoPictureAreRefused) {
  Bytes notPict(3000, 0x41);
  const Bytes versionBroken = [] {
    Bytes b = pictFile(makePicture(Kind::indexed, 12, 2));
    // Byte 525 is the low byte of the version word at 524, which follows the 512-byte preamble, 2
    // bytes of size, 8 of frame and 2 of VersionOp. One wrong byte in an otherwise good file has
    // to be enough for a refusal.
    b[525] = 0xFE; // the word after VersionOp must be 0x02FF
    return b;
  }();
  for (const Bytes& content : {Bytes{}, notPict, versionBroken}) {
    TempFile file(content);
    FioImageHeader header{};
    EXPECT_EQ(api().readHeader(file.handle(), &header, 1), 0);
    EXPECT_EQ(api().readPalette(file.handle()), HPALETTE{});
    HostBlock block(64);
    FioImageTarget target = memoryTarget(block);
    EXPECT_EQ(api().readImg(file.handle(), &target), 0) << "no run is open after a refused header";
  }
  FioImageHeader header{};
  EXPECT_EQ(api().readHeader(HFILE_ERROR, &header, 1), 0);
  TempFile pict(pictFile(makePicture(Kind::direct, 4, 2)));
  EXPECT_EQ(api().readHeader(pict.handle(), nullptr, 1), 0);
  EXPECT_EQ(api().readPalette(HFILE_ERROR), HPALETTE{});
}

struct TransferCase {
  Kind kind;
  int width, height;
  bool toFile;
  // 0 selects readImg; another value selects readDIBImg, which starts the rows that many bytes
  // into the target.
  std::int32_t offset;
};

// Reads the picture's header and pixels the way a host does and answers
// the bitmap it received.
Bytes readBitmap(const Picture& p, const Bytes& file, bool toFile, std::int32_t offset,
                 std::int32_t& result) {
  TempFile pict(file);
  FioImageHeader header{};
  // readHeader has to succeed first, as it opens the run the image call continues. No palette is
  // requested, so there is none to delete here.
  result = api().readHeader(pict.handle(), &header, 0);
  if (result != 1) {
    return {};
  }
  // Sized from the stride the plug-in reports, as a host would do it: a direct 5x3 picture at
  // offset 1078 needs 1078 + 16 * 3 = 1126 bytes.
  const std::size_t size = static_cast<std::size_t>(offset) +
                           static_cast<std::size_t>(header.rowStride) * static_cast<std::size_t>(p.height);
  if (toFile) {
    TempFile dib;
    FioImageTarget target = fileTarget(dib);
    result = offset == 0 ? api().readImg(pict.handle(), &target)
                         : api().readDIBImg(pict.handle(), &target, offset);
    dib.close();
    return dib.bytes();
  }
  HostBlock block(size);
  FioImageTarget target = memoryTarget(block);
  result = offset == 0 ? api().readImg(pict.handle(), &target)
                       : api().readDIBImg(pict.handle(), &target, offset);
  return block.get();
}

TEST_F(ReadTest, RowsLandBottomUpWithZeroPads) {
  const TransferCase cases[] = {
      {Kind::direct, 5, 3, false, 0},      {Kind::direct, 5, 3, false, 1078},
      {Kind::direct, 5, 3, true, 0},       {Kind::direct, 5, 3, true, 1078},
      {Kind::bilevel, 17, 9, false, 0},    {Kind::bilevel, 70, 4, true, 62},
      {Kind::indexed, 10, 7, false, 1078}, {Kind::indexed, 6, 3, true, 0},
      // Several bands: 400-byte rows come 81 to a band; 300-byte rows 109.
      {Kind::indexed, 400, 170, false, 0}, {Kind::direct, 100, 250, true, 54},
      {Kind::bilevel, 3000, 100, false, 0},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.width << "x" << c.height
                                    << (c.toFile ? " file" : " memory") << " offset " << c.offset);
    const Picture p = makePicture(c.kind, c.width, c.height, static_cast<std::uint32_t>(c.width));
    std::int32_t result = 0;
    const Bytes got = readBitmap(p, pictFile(p), c.toFile, c.offset, result);
    EXPECT_EQ(result, 1);
    // Nothing before the offset is written: a host block keeps its fill, a
    // new file has zeros there.
    EXPECT_EQ(got, dibOf(p, static_cast<std::size_t>(c.offset), c.toFile ? 0x00 : 0xA5));
  }
}

TEST_F(ReadTest, StoredRowsLongerThanTheWidthAreCutToTheReportedStride) {
  // The host sizes its bitmap from rowStride; rows stored longer than the
  // pixels need must still land rowStride apart, inside that bitmap.
  struct Case {
    Kind kind;
    int width;
    std::size_t stored;
  } cases[] = {{Kind::indexed, 10, 16}, {Kind::bilevel, 17, 6}, {Kind::indexed, 9, 40}};
  for (const Case& c : cases) {
    const Picture p = makePicture(c.kind, c.width, 4);
    PictOptions options;
    // Width 10 stored as 16 bytes has a stride of 12: 10 pixel bytes and 2 fill bytes arrive and 4
    // are dropped. Width 17 bilevel stored as 6 has a stride of 4: 3 pixel bytes and 1 fill byte
    // arrive and 2 are dropped.
    options.storedRowBytes = c.stored;
    const std::size_t stride = dibStride(c.kind, c.width);
    for (bool toFile : {false, true}) {
      std::int32_t result = 0;
      const Bytes got = readBitmap(p, pictFile(p, options), toFile, 0, result);
      EXPECT_EQ(result, 1);
      Bytes expected = dibOf(p);
      for (int n = 0; n < p.height; ++n) {
        // The stored bytes past the host's row, cut at the stride.
        for (std::size_t i = p.rowBytes(); i < stride; ++i) {
          // Picture row n is bitmap row height - 1 - n. For width 10, row 0 starts at 3 * 12 = 36,
          // so its fill lands in bytes 46 and 47 where dibOf has zeros.
          expected[static_cast<std::size_t>(p.height - 1 - n) * stride + i] = options.storedFill;
        }
      }
      EXPECT_EQ(got, expected) << "width " << c.width << (toFile ? " file" : " memory");
    }
  }
}

TEST_F(ReadTest, PicturesBeyondTheRecordsSixteenBitFieldsAreRefused) {
  struct Case {
    const char* what;
    Kind kind;
    // Rectangle edges in a PICT are signed 16-bit numbers, so an extent of 40000 fits only if it
    // straddles zero, as -20000 to 20000 does; hence origins of half the extent. In the last case
    // the width of 20000 fits the record, but 20000 * 3 = 60000 bytes of stride do not.
    int width, height, originX, originY;
  } cases[] = {
      {"width 40000", Kind::bilevel, 40000, 1, 20000, 0},
      {"height 40000", Kind::bilevel, 8, 40000, 0, 20000},
      {"stride 60000", Kind::direct, 20000, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const Picture p = makePicture(c.kind, c.width, c.height);
    PictOptions options;
    options.originX = c.originX;
    options.originY = c.originY;
    TempFile pict(pictFile(p, options));
    FioImageHeader header{};
    EXPECT_EQ(api().readHeader(pict.handle(), &header, 0), 0) << c.what;
    HostBlock block(1 << 16);
    FioImageTarget target = memoryTarget(block);
    EXPECT_EQ(api().readImg(pict.handle(), &target), 0) << c.what;
  }
  // The widest that fits is read.
  const Picture p = makePicture(Kind::bilevel, 0x7FFF, 2);
  // 0x7FFF is the largest value a signed 16-bit field holds; that many bilevel pixels take 4096
  // bytes a row.
  std::int32_t result = 0;
  EXPECT_EQ(readBitmap(p, pictFile(p), false, 0, result), dibOf(p));
  EXPECT_EQ(result, 1);
}

TEST_F(ReadTest, TruncatedPictureKeepsTheRowsDecodedBeforeTheCut) {
  const Picture p = makePicture(Kind::indexed, 100, 60);
  // Literal packets: each 100-byte row is stored as 102 bytes with its count.
  const std::size_t rowsKept = 30;
  PictOptions options;
  // The cut falls 50 bytes into the packet of row 30, so rows 0 to 29 are complete and row 30 is
  // begun but not finished.
  options.truncateTo = pictHeaderBytes(Kind::indexed) + rowsKept * 102 + 50;
  std::int32_t result = 1;
  const Bytes got = readBitmap(p, pictFile(p, options), false, 0, result);
  // A refused header would answer 0 as well, but with an empty bitmap, which the size check below
  // rules out.
  EXPECT_EQ(result, 0);
  const std::size_t stride = dibStride(p.kind, p.width);
  const Bytes full = dibOf(p);
  ASSERT_EQ(got.size(), full.size());
  for (int n = 0; n < p.height; ++n) {
    const std::size_t at = static_cast<std::size_t>(p.height - 1 - n) * stride;
    const Bytes row(got.begin() + static_cast<std::ptrdiff_t>(at),
                    got.begin() + static_cast<std::ptrdiff_t>(at + stride));
    // Rows 0 to 29 fill the bitmap from its end, bitmap rows 59 down to 30.
    if (static_cast<std::size_t>(n) < rowsKept) {
      EXPECT_EQ(row, Bytes(full.begin() + static_cast<std::ptrdiff_t>(at),
                           full.begin() + static_cast<std::ptrdiff_t>(at + stride)))
          << "row " << n;
    } else {
      // The block's own fill must survive here, for the half-read row 30 too: a row is delivered
      // whole or not at all.
      EXPECT_EQ(row, Bytes(stride, 0xA5)) << "row " << n;
    }
  }
  // A stop asked for by the waiting callback leaves the character 0x1B to be drained; a failure
  // caused by the file must leave none.
  EXPECT_TRUE(drainChars().empty()) << "a damaged file is no stop";
}

} // namespace
} // namespace iface
