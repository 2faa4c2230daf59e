// The module's runs as call sequences: which image call a header call
// enables, what refuses an image call and what a refusal leaves behind.
#include "iface_support.h"

#if !defined(_WIN32)
#include "plugin/platform/layer_control.h"
#endif

namespace iface {
namespace {

enum class Step {
  readHeader,     // a good picture's header
  readHeaderBad,  // a file that is no picture
  readPalette,    // a palette read of the good picture
  saveHeader,     // a good save header
  saveHeaderBad,  // a save header with 4 bits per pixel
  readImg,        // into a block of exactly the bitmap's size
  readDIBImg,     // into a block with room for offset 100
  readNoFile,     // file argument -1
  readMedium3,    // a descriptor whose medium is neither memory nor file
  readNegative,   // a DIB offset whose low 16 bits are negative
  readSmallBlock, // a block one byte short of the bitmap
  readOffsetPastBlock, // a block of the bitmap's size, offset 1
  saveImg,
  saveDIBImg,
  saveNoFile,
  saveMedium3,
  saveNegative,
  saveSmallBlock,
};

struct Sequence {
  const char* what;
  std::vector<std::pair<Step, std::int32_t>> steps; // step and its result (1, or 0)
};

class StateTest : public PluginTest {
protected:
  void SetUp() override {
    PluginTest::SetUp();
    readPicture = makePicture(Kind::indexed, 13, 6);
    savePicture = makePicture(Kind::direct, 10, 4);
    pict.write(pictFile(readPicture));
    notPict.write(Bytes(1000, 0x33));
  }

  // Runs one step and checks what it must leave: a successful image call
  // delivers or writes the whole picture, a refused one touches nothing.
  void run(Step step, std::int32_t expected) {
    const std::size_t readSize = dibOf(readPicture).size();
    const bool dibStep = step == Step::saveDIBImg || step == Step::saveSmallBlock;
    const Bytes saveDib = dibOf(savePicture, dibStep ? 100 : 0, 0x11);
    FioImageHeader header{};
    switch (step) {
    case Step::readHeader:
      EXPECT_EQ(api().readHeader(pict.handle(), &header, 0), expected);
      return;
    case Step::readHeaderBad:
      EXPECT_EQ(api().readHeader(notPict.handle(), &header, 0), expected);
      return;
    case Step::readPalette: {
      const HPALETTE palette = api().readPalette(pict.handle());
      EXPECT_EQ(palette != HPALETTE{}, expected == 1);
      DeleteObject(palette);
      // The palette read leaves the file where its read ended; a host
      // puts it back before a header call.
      _llseek(pict.handle(), 0, 0);
      return;
    }
    case Step::saveHeader:
      header = saveHeaderOf(savePicture);
      out.close();
      out.write({});
      EXPECT_EQ(api().saveHeader(out.handle(), &header, 0, 0), expected);
      return;
    case Step::saveHeaderBad: {
      header = saveHeaderOf(savePicture);
      header.bitsPerPixel = 4;
      TempFile other;
      EXPECT_EQ(api().saveHeader(other.handle(), &header, 0, 0), expected);
      return;
    }
    default:
      break;
    }

    const bool reading = step <= Step::readOffsetPastBlock;
    std::size_t blockSize = reading ? readSize + (step == Step::readDIBImg ? 100 : 0) : saveDib.size();
    if (step == Step::readSmallBlock || step == Step::saveSmallBlock) {
      blockSize -= 1;
    }
    HostBlock block(blockSize, 0x11);
    if (!reading) {
      block.set(saveDib);
    }
    FioImageTarget target = memoryTarget(block);
    if (step == Step::readMedium3 || step == Step::saveMedium3) {
      target.medium = 3;
    }
    const Bytes outBefore = out.bytes();
    HFILE file = reading ? pict.handle() : out.handle();
    if (step == Step::readNoFile || step == Step::saveNoFile) {
      file = HFILE_ERROR;
    }
    std::int32_t result = 0;
    switch (step) {
    case Step::readDIBImg: result = api().readDIBImg(file, &target, 100); break;
    case Step::readNegative: result = api().readDIBImg(file, &target, 0x18000); break;
    case Step::readOffsetPastBlock: result = api().readDIBImg(file, &target, 1); break;
    case Step::saveDIBImg: result = api().saveDIBImg(file, &target, 100); break;
    case Step::saveNegative: result = api().saveDIBImg(file, &target, 0xFFFF); break;
    case Step::saveSmallBlock: result = api().saveDIBImg(file, &target, 100); break;
    default:
      result = reading ? api().readImg(file, &target) : api().saveImg(file, &target);
      break;
    }
    EXPECT_EQ(result, expected);
    if (reading) {
      const Bytes got = block.get();
      if (result == 1) {
        EXPECT_EQ(got, dibOf(readPicture, step == Step::readDIBImg ? 100 : 0, 0x11));
      } else {
        EXPECT_EQ(got, Bytes(blockSize, 0x11)) << "a refused read writes nothing";
      }
      return;
    }
    EXPECT_EQ(block.get(), Bytes(saveDib.begin(), saveDib.begin() + static_cast<std::ptrdiff_t>(blockSize)));
    const Bytes written = out.bytes();
    if (result == 0) {
      EXPECT_EQ(written, outBefore) << "a refused save writes nothing";
      return;
    }
    TempFile back(written);
    FioImageHeader h{};
    ASSERT_EQ(api().readHeader(back.handle(), &h, 0), 1);
    HostBlock bits(dibOf(savePicture).size());
    FioImageTarget t = memoryTarget(bits);
    ASSERT_EQ(api().readImg(back.handle(), &t), 1);
    EXPECT_EQ(bits.get(), dibOf(savePicture));
  }

  Picture readPicture;
  Picture savePicture;
  TempFile pict;
  TempFile notPict;
  TempFile out;
};

TEST_F(StateTest, CallSequences) {
  using S = Step;
  const Sequence sequences[] = {
      {"read image without header", {{S::readImg, 0}, {S::readDIBImg, 0}}},
      {"save image without header", {{S::saveImg, 0}, {S::saveDIBImg, 0}}},
      {"read run serves one image call", {{S::readHeader, 1}, {S::readImg, 1}, {S::readImg, 0}}},
      {"DIB read run", {{S::readHeader, 1}, {S::readDIBImg, 1}, {S::readDIBImg, 0}}},
      {"save run serves one image call", {{S::saveHeader, 1}, {S::saveImg, 1}, {S::saveImg, 0}}},
      {"DIB save run", {{S::saveHeader, 1}, {S::saveDIBImg, 1}, {S::saveDIBImg, 0}}},
      {"save image refused in a read run", {{S::readHeader, 1}, {S::saveImg, 0}, {S::readImg, 1}}},
      {"read image refused in a save run", {{S::saveHeader, 1}, {S::readImg, 0}, {S::saveImg, 1}}},
      {"read header after an unused save header",
       {{S::saveHeader, 1}, {S::readHeader, 1}, {S::saveImg, 0}, {S::readImg, 1}}},
      {"save header after an unused read header",
       {{S::readHeader, 1}, {S::saveHeader, 1}, {S::readImg, 0}, {S::saveImg, 1}}},
      {"save header twice", {{S::saveHeader, 1}, {S::saveHeader, 1}, {S::saveImg, 1}}},
      {"read header twice", {{S::readHeader, 1}, {S::readHeader, 1}, {S::readImg, 1}}},
      {"first checks of reading leave the run open",
       {{S::readHeader, 1}, {S::readNoFile, 0}, {S::readMedium3, 0}, {S::readNegative, 0},
        {S::readSmallBlock, 0}, {S::readOffsetPastBlock, 0}, {S::readImg, 1}}},
      {"first checks of saving leave the run open",
       {{S::saveHeader, 1}, {S::saveNoFile, 0}, {S::saveMedium3, 0}, {S::saveNegative, 0},
        {S::saveSmallBlock, 0}, {S::saveDIBImg, 1}}},
      {"a palette read ends an open run", {{S::readHeader, 1}, {S::readPalette, 1}, {S::readImg, 0}}},
      {"a palette read ends an open save run", {{S::saveHeader, 1}, {S::readPalette, 1}, {S::saveImg, 0}}},
      {"a failed read header ends the run", {{S::readHeader, 1}, {S::readHeaderBad, 0}, {S::readImg, 0}}},
      {"a refused save header leaves a read run as it was",
       {{S::readHeader, 1}, {S::saveHeaderBad, 0}, {S::readImg, 1}}},
      {"a refused save header leaves a save run as it was",
       {{S::saveHeader, 1}, {S::saveHeaderBad, 0}, {S::saveImg, 1}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.what);
    endAnyRun();
    _llseek(pict.handle(), 0, 0);
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      run(s.steps[i].first, s.steps[i].second);
    }
  }
}

// For the length of a test, freed memory handles come back as Windows hands
// them out, the last freed with the next allocation. Our Linux layer
// otherwise never gives a freed handle's value to a new block.
class WindowsHandleReuse {
public:
  WindowsHandleReuse() { reuse(true); }
  ~WindowsHandleReuse() { reuse(false); }
  WindowsHandleReuse(const WindowsHandleReuse&) = delete;
  WindowsHandleReuse& operator=(const WindowsHandleReuse&) = delete;

private:
  static void reuse(bool on) {
#if defined(_WIN32)
    static_cast<void>(on);
#else
    winlayer::reuseFreedHandles(on);
#endif
  }
};

class StaleHandleTest : public PluginTest {};

// Mend: a host that frees a block and passes its stale handle on can hand
// over the value the allocator has since given to one of the library's own
// buffers. Reading used to put the picture into that buffer and saving to
// encode the buffer's bytes, both answering 1. Each such handle is refused
// with the first checks, and the run goes on to serve a good call.
TEST_F(StaleHandleTest, AHandleEqualToOneOfTheLibrarysBuffersIsRefused) {
  // 8 bytes of bitmap: every buffer of the library is large enough for it.
  Picture p = makePicture(Kind::bilevel, 8, 2);
  p.rows = {0xA5, 0x3C};
  const Bytes dib = dibOf(p);
  struct Case {
    const char* what;
    bool save;
    std::size_t buffers; // held between the header and the image call
  } cases[] = {{"read run", false, 3}, {"save run", true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile pict(pictFile(p));
    TempFile out;
    const HFILE file = c.save ? out.handle() : pict.handle();
    FioImageHeader header = saveHeaderOf(p);
    std::vector<HGLOBAL> stale;
    {
      const WindowsHandleReuse reuse;
      for (int i = 0; i < 8; ++i) {
        stale.push_back(GlobalAlloc(GMEM_MOVEABLE, 64));
      }
      for (const HGLOBAL h : stale) {
        GlobalFree(h);
      }
      ASSERT_EQ(c.save ? api().saveHeader(file, &header, 0, 0) : api().readHeader(file, &header, 0), 1);
    }
    // The freed handles that name a block again are the library's buffers.
    std::vector<HGLOBAL> taken;
    std::copy_if(stale.begin(), stale.end(), std::back_inserter(taken),
                 [](HGLOBAL h) { return GlobalSize(h) != 0; });
    EXPECT_EQ(taken.size(), c.buffers);
    for (const HGLOBAL h : taken) {
      FioImageTarget target{};
      target.medium = fioMediumMemory;
      target.memHandle = h;
      target.fileHandle = HFILE_ERROR;
      if (c.save) {
        EXPECT_EQ(api().saveImg(file, &target), 0);
        EXPECT_EQ(api().saveDIBImg(file, &target, 0), 0);
      } else {
        EXPECT_EQ(api().readImg(file, &target), 0);
        EXPECT_EQ(api().readDIBImg(file, &target, 0), 0);
      }
    }
    HostBlock block(dib.size(), 0x11);
    if (c.save) {
      block.set(dib);
    }
    FioImageTarget target = memoryTarget(block);
    if (!c.save) {
      EXPECT_EQ(api().readImg(file, &target), 1);
      EXPECT_EQ(block.get(), dib);
      continue;
    }
    EXPECT_EQ(api().saveImg(file, &target), 1);
    out.close();
    EXPECT_EQ(out.bytes(), pictFile(p)) << "rows of one byte are stored as they are";
  }
}

} // namespace
} // namespace iface
