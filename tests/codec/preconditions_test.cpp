// Every operation tests its preconditions in a fixed order and answers with
// the code of the first that fails. Each table starts from a block with all
// of them broken and repairs one at a time: every call must report the next
// code in the list, which shows both the codes and their order.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/harness.h"

namespace vexlor::test {
namespace {

template <class Block>
struct Check {
  const char* what;
  std::function<void(Block&)> breakIt;
  std::function<void(Block&)> fixIt;
  PictStatus expected;
};

template <class Block>
void expectInOrder(Block& b, PictStatus (*op)(Block*), const std::vector<Check<Block>>& checks,
                   PictStatus last) {
  for (const auto& c : checks) {
    c.breakIt(b);
  }
  for (const auto& c : checks) {
    EXPECT_EQ(op(&b), c.expected) << "first failing: " << c.what;
    c.fixIt(b);
  }
  EXPECT_EQ(op(&b), last) << "all repaired";
}

std::int32_t PICT_STDCALL noIo(std::uint8_t*, std::uint32_t, void*) { return 0; }

// Buffers at the sizes the runs report, for a 10-pixel indexed picture.
struct Areas {
  Buffer line{64};
  Buffer work{8192};
  Buffer state{sizeof(PictPrivateState) + 64};
  Buffer palette{kPictPaletteBytes};
};

template <class Block>
void fill(Block& b, Areas& a) {
  b.lineBuf = a.line.data();
  b.lineBytes = 10;
  b.workBuf = a.work.data();
  b.workBytes = 8192;
  b.state = reinterpret_cast<PictPrivateState*>(a.state.data());
  b.stateBytes = sizeof(PictPrivateState);
  b.palette = a.palette.data();
  b.paletteBytes = kPictPaletteBytes;
  b.io = noIo;
  b.rowBytes = 10;
  b.width = 10;
  b.height = 3;
  b.kind = pictKindIndexed;
}

template <class Block>
std::vector<Check<Block>> startChecks(Areas& a) {
  using B = Block;
  const auto smallState = static_cast<std::uint32_t>(sizeof(PictPrivateState) - 1);
  return {
      {"lineBuf", [](B& b) { b.lineBuf = nullptr; }, [&a](B& b) { b.lineBuf = a.line.data(); },
       pictErrNoBuffer},
      {"lineBytes", [](B& b) { b.lineBytes = 0; }, [](B& b) { b.lineBytes = 10; }, pictErrParam},
      {"workBuf", [](B& b) { b.workBuf = nullptr; }, [&a](B& b) { b.workBuf = a.work.data(); },
       pictErrNoBuffer},
      // Repaired to a size still below the work minimum of 10 (11 bytes).
      {"workBytes", [](B& b) { b.workBytes = 0; }, [](B& b) { b.workBytes = 10; }, pictErrParam},
      {"state",
       [](B& b) { b.state = nullptr; },
       [&a](B& b) { b.state = reinterpret_cast<PictPrivateState*>(a.state.data()); },
       pictErrNoBuffer},
      {"stateBytes", [smallState](B& b) { b.stateBytes = smallState; },
       [](B& b) { b.stateBytes = sizeof(PictPrivateState); }, pictErrParam},
      {"width", [](B& b) { b.width = 0; }, [](B& b) { b.width = 10; }, pictErrNoWidth},
      {"height", [](B& b) { b.height = 0; }, [](B& b) { b.height = 3; }, pictErrParam},
      {"rowBytes", [](B& b) { b.rowBytes = 0; }, [](B& b) { b.rowBytes = 10; }, pictErrParam},
      {"work minimum", [](B&) {}, [](B& b) { b.workBytes = 11; }, pictErrWorkSize},
      {"kind", [](B& b) { b.kind = 0; }, [](B& b) { b.kind = pictKindIndexed; }, pictErrKind},
  };
}

// The band call's checks, alike in both runs; every buffer missing is a
// parameter fault there.
template <class Block>
std::vector<Check<Block>> bandChecks(Areas& a) {
  using B = Block;
  return {
      {"state",
       [](B& x) { x.state = nullptr; },
       [&a](B& x) { x.state = reinterpret_cast<PictPrivateState*>(a.state.data()); }, pictErrParam},
      {"io", [](B& x) { x.io = nullptr; }, [](B& x) { x.io = noIo; }, pictErrParam},
      {"workBuf", [](B& x) { x.workBuf = nullptr; }, [&a](B& x) { x.workBuf = a.work.data(); },
       pictErrParam},
      {"lineBuf", [](B& x) { x.lineBuf = nullptr; }, [&a](B& x) { x.lineBuf = a.line.data(); },
       pictErrParam},
      {"work minimum", [](B& x) { x.workBytes = 10; }, [](B& x) { x.workBytes = 8192; },
       pictErrWorkSize},
  };
}

TEST(DecoderPreconditions, InitAndEndAndNullBlocks) {
  EXPECT_EQ(pictDecInit(nullptr), pictErrParam);
  EXPECT_EQ(pictDecOpen(nullptr), pictErrParam);
  EXPECT_EQ(pictDecStart(nullptr), pictErrParam);
  EXPECT_EQ(pictDecBand(nullptr), pictErrParam);
  EXPECT_EQ(pictDecEnd(nullptr), pictOk);

  PictDecodeBlock b{};
  b.lineBytes = 77;
  b.rowBytes = 5;
  EXPECT_EQ(pictDecInit(&b), pictOk);
  EXPECT_EQ(b.workBytes, 4096u);
  EXPECT_EQ(b.stateBytes, sizeof(PictPrivateState));
  EXPECT_EQ(b.paletteBytes, 768u);
  EXPECT_EQ(b.lineBytes, 77u);
  EXPECT_EQ(b.rowBytes, 5u);
}

TEST(DecoderPreconditions, OpenInOrder) {
  using B = PictDecodeBlock;
  Areas a;
  B b{};
  fill(b, a);
  b.workBytes = 4096;
  const std::vector<Check<B>> checks = {
      {"state",
       [](B& x) { x.state = nullptr; },
       [&a](B& x) { x.state = reinterpret_cast<PictPrivateState*>(a.state.data()); }, pictErrParam},
      {"workBuf", [](B& x) { x.workBuf = nullptr; }, [&a](B& x) { x.workBuf = a.work.data(); },
       pictErrNoBuffer},
      {"workBytes", [](B& x) { x.workBytes = 4095; }, [](B& x) { x.workBytes = 4096; },
       pictErrWorkSize},
      {"stateBytes", [](B& x) { x.stateBytes = 0; },
       [](B& x) { x.stateBytes = sizeof(PictPrivateState); }, pictErrParam},
      {"palette", [](B& x) { x.palette = nullptr; }, [&a](B& x) { x.palette = a.palette.data(); },
       pictErrPalette},
      {"paletteBytes", [](B& x) { x.paletteBytes = 767; }, [](B& x) { x.paletteBytes = 768; },
       pictErrPalette},
      {"io", [](B& x) { x.io = nullptr; }, [](B& x) { x.io = noIo; }, pictErrParam},
  };
  // Repaired, the open reads: a stream that yields nothing fails it.
  expectInOrder(b, &pictDecOpen, checks, pictErrStream);
}

TEST(DecoderPreconditions, StartInOrder) {
  Areas a;
  PictDecodeBlock b{};
  fill(b, a);
  b.io = nullptr; // the start does not need it
  expectInOrder(b, &pictDecStart, startChecks<PictDecodeBlock>(a), pictOk);
  EXPECT_EQ(b.state->pending, 1);
}

TEST(DecoderPreconditions, BandInOrderAndUnchanged) {
  using B = PictDecodeBlock;
  Areas a;
  B b{};
  fill(b, a);
  b.state->pending = 1;
  b.bandRows = 9;
  const std::vector<Check<B>> checks = bandChecks<B>(a);
  for (const auto& c : checks) {
    c.breakIt(b);
  }
  for (const auto& c : checks) {
    EXPECT_EQ(pictDecBand(&b), c.expected) << c.what;
    c.fixIt(b);
    EXPECT_EQ(b.state->pending, 1) << "refusals change nothing";
    EXPECT_EQ(b.bandRows, 9);
  }
}

TEST(EncoderPreconditions, InitInOrder) {
  EXPECT_EQ(pictEncInit(nullptr), pictErrParam);
  PictEncodeBlock b{};
  b.kind = 4;
  EXPECT_EQ(pictEncInit(&b), pictErrParam);
  b.rowBytes = 13;
  EXPECT_EQ(pictEncInit(&b), pictErrKind);
  EXPECT_EQ(b.workBytes, 0u) << "a refusal sets no size";
}

TEST(EncoderPreconditions, OpenInOrder) {
  using B = PictEncodeBlock;
  Areas a;
  B b{};
  fill(b, a);
  std::vector<Check<B>> checks = startChecks<B>(a);
  // Tested after all the others, and after the picture is described.
  checks.push_back({"palette", [](B& x) { x.palette = nullptr; },
                    [&a](B& x) { x.palette = a.palette.data(); }, pictErrPalette});
  checks.push_back({"paletteBytes", [](B& x) { x.paletteBytes = 767; },
                    [](B& x) { x.paletteBytes = 768; }, pictErrPalette});
  expectInOrder(b, &pictEncOpen, checks, pictOk);
}

TEST(EncoderPreconditions, BandAndEndInOrder) {
  using B = PictEncodeBlock;
  Areas a;
  B b{};
  fill(b, a);
  const std::vector<Check<B>> band = bandChecks<B>(a);
  EXPECT_EQ(pictEncBand(nullptr), pictErrParam);
  for (const auto& c : band) {
    c.breakIt(b);
  }
  for (const auto& c : band) {
    EXPECT_EQ(pictEncBand(&b), c.expected) << c.what;
    c.fixIt(b);
  }

  const std::vector<Check<B>> end = {
      {"state",
       [](B& x) { x.state = nullptr; },
       [&a](B& x) { x.state = reinterpret_cast<PictPrivateState*>(a.state.data()); }, pictErrParam},
      {"workBuf", [](B& x) { x.workBuf = nullptr; }, [&a](B& x) { x.workBuf = a.work.data(); },
       pictErrParam},
      {"io", [](B& x) { x.io = nullptr; }, [](B& x) { x.io = noIo; }, pictErrParam},
  };
  EXPECT_EQ(pictEncEnd(nullptr), pictErrParam);
  // Repaired, the end writes through an io that takes nothing.
  expectInOrder(b, &pictEncEnd, end, pictErrStream);
}

} // namespace
} // namespace vexlor::test
