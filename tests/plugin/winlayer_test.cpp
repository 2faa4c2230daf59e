// Our Windows layer for Linux: what the plug-in relies on of each
// operation, the handle checks, and the test controls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/platform/layer_control.h"
#include "plugin/platform/win.h"

namespace {

using winlayer::Op;

// Calls the layer's file, memory, palette, message and rectangle operations directly and pins down
// their return values, refusals and side effects. The layer's state outlives a single test, so the
// fixture clears the fault controls and notes how many blocks, palettes and files are live before
// each test, then compares again afterwards. A test must therefore release whatever it creates, or
// it fails in TearDown even when its own checks pass. The winlayer functions serve as the side
// channel: they arm failures, switch handle reuse and expose counts that the Windows calls do not
// show.
class WinLayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    winlayer::resetFaults();
    blocks = winlayer::blocksAllocated();
    palettes = winlayer::palettesAlive();
    files = winlayer::filesOpen();
  }
  void TearDown() override {
    winlayer::resetFaults();
    EXPECT_EQ(winlayer::blocksAllocated(), blocks);
    EXPECT_EQ(winlayer::palettesAlive(), palettes);
    EXPECT_EQ(winlayer::filesOpen(), files);
  }
  // Baselines taken in SetUp rather than an assumed zero, so something left alive by an earlier
  // test does not fail this one as well.
  int blocks = 0;
  int palettes = 0;
  int files = 0;
};

// The name is fixed, not unique: each caller passes a different one and removes the file itself.
std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("winlayer_") + name)).string();
}

TEST_F(WinLayerTest, FilesReadWriteSeekAndEnd) {
  const std::string path = tempPath("files.tmp");
  const HFILE f = _lcreat(path.c_str(), 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_GT(f, 0);
  EXPECT_EQ(_lwrite(f, "abcdef", 6), 6u);
  EXPECT_EQ(_llseek(f, 2, 0), 2);
  char buffer[8] = {};
  EXPECT_EQ(_lread(f, buffer, 8), 4u) << "a read at the end gives fewer bytes";
  EXPECT_EQ(std::string(buffer, 4), "cdef");
  EXPECT_EQ(_lread(f, buffer, 8), 0u);
  // Origin 2 counts from the end: the file holds 6 bytes, so -1 lands on 5. The same offset from
  // origin 0 would lie before the start and is refused.
  EXPECT_EQ(_llseek(f, -1, 2), 5);
  EXPECT_EQ(_llseek(f, -1, 0), HFILE_ERROR);
  // A seek past the end and a write there leave zeros between.
  EXPECT_EQ(_llseek(f, 10, 0), 10);
  EXPECT_EQ(_lwrite(f, "z", 1), 1u);
  EXPECT_EQ(_llseek(f, 0, 0), 0);
  char all[16] = {};
  // Eleven bytes: the 6 written first, 4 zeros for offsets 6 to 9, and the z at offset 10.
  EXPECT_EQ(_lread(f, all, 16), 11u);
  EXPECT_EQ(std::memcmp(all, "abcdef\0\0\0\0z", 11), 0);
  // A write of no bytes ends the file where it stands.
  EXPECT_EQ(_llseek(f, 3, 0), 3);
  EXPECT_EQ(_lwrite(f, "", 0), 0u);
  EXPECT_EQ(_llseek(f, 0, 2), 3);
  EXPECT_EQ(_lclose(f), 0);

  // HFILE_ERROR is negative while _lread and _lwrite return an unsigned count, so the failure
  // value is compared after a cast.
  EXPECT_EQ(_lread(f, buffer, 1), static_cast<UINT>(HFILE_ERROR)) << "a closed handle is refused";
  EXPECT_EQ(_lwrite(f, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_llseek(f, 0, 0), HFILE_ERROR);
  EXPECT_EQ(_lclose(f), HFILE_ERROR);
  EXPECT_EQ(_lread(HFILE_ERROR, buffer, 1), static_cast<UINT>(HFILE_ERROR));

  const HFILE r = _lopen(path.c_str(), OF_READ);
  ASSERT_NE(r, HFILE_ERROR);
  EXPECT_EQ(_lwrite(r, "x", 1), static_cast<UINT>(HFILE_ERROR)) << "opened for reading only";
  // Still the 3 bytes left by the cut above, although 8 were asked for: the refused writes added
  // nothing.
  EXPECT_EQ(_lread(r, buffer, 8), 3u);
  _lclose(r);
  EXPECT_EQ(_lopen((path + ".missing").c_str(), OF_READ), HFILE_ERROR);
  std::remove(path.c_str());
}

TEST_F(WinLayerTest, GlobalBlocksLockCountAndMove) {
  const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 100u);
  auto* p = static_cast<std::uint8_t*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xCD) << "fresh memory is not cleared";
  EXPECT_EQ(GlobalLock(h), p);
  // lockCount counts the locks held on one block, blocksLocked the blocks holding at least one,
  // hence 2 and 1 for the same state.
  EXPECT_EQ(winlayer::lockCount(h), 2);
  EXPECT_EQ(winlayer::blocksLocked(), 1);
  std::memset(p, 7, 100);
  EXPECT_EQ(GlobalUnlock(h), 1) << "still locked once";
  EXPECT_EQ(GlobalUnlock(h), 0);
  EXPECT_EQ(GlobalUnlock(h), 0) << "an unlocked block stays at 0";
  EXPECT_EQ(winlayer::blocksLocked(), 0);

  // A reallocation keeps the contents and moves them.
  const HGLOBAL g = GlobalReAlloc(h, 300, GMEM_MOVEABLE);
  EXPECT_EQ(g, h);
  EXPECT_EQ(GlobalSize(g), 300u);
  // The block is locked afresh because the earlier pointer may not survive the reallocation. Bytes
  // 0 and 99 are the two ends of the old 100 bytes.
  auto* q = static_cast<std::uint8_t*>(GlobalLock(g));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 7);
  EXPECT_EQ(q[99], 7);
  GlobalUnlock(g);
  const HGLOBAL z = GlobalAlloc(GHND, 16);
  auto* zp = static_cast<std::uint8_t*>(GlobalLock(z));
  EXPECT_EQ(zp[0] | zp[15], 0) << "GMEM_ZEROINIT clears";
  GlobalUnlock(z);

  EXPECT_EQ(GlobalFree(g), 0u);
  EXPECT_EQ(GlobalFree(z), 0u);
  // A freed handle is refused everywhere, even once its slot is used again.
  const HGLOBAL again = GlobalAlloc(GMEM_MOVEABLE, 8);
  // Allocated after h was freed, so that the refusals below are tested while a newer block is
  // live.
  EXPECT_NE(again, h);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), 0u);
  // GlobalFree answers 0 for success and hands the handle back on failure.
  EXPECT_EQ(GlobalFree(h), h);
  GlobalFree(again);
}

TEST_F(WinLayerTest, EmptyBlocksCannotBeLockedAndHandlesKeepTheirKind) {
  const HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  GlobalFree(empty);

  PALETTEENTRY entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  // LOGPALETTE declares room for a single entry, so a palette of three is built in a byte buffer:
  // 4 bytes of header and 3 entries of 4 bytes, 16 in all.
  std::vector<std::uint8_t> record(4 + sizeof entries);
  auto* log = reinterpret_cast<LOGPALETTE*>(record.data());
  log->palVersion = 0x300;
  log->palNumEntries = 3;
  std::memcpy(record.data() + offsetof(LOGPALETTE, palPalEntry), entries, sizeof entries);
  const HPALETTE pal = CreatePalette(log);
  ASSERT_NE(pal, 0u);
  EXPECT_EQ(GlobalLock(pal), nullptr) << "a palette is no memory block";
  EXPECT_EQ(GlobalFree(pal), pal);
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  EXPECT_EQ(GetPaletteEntries(block, 0, 0, nullptr), 0u) << "a memory block is no palette";
  EXPECT_EQ(DeleteObject(block), 0);
  GlobalFree(block);

  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3u);
  PALETTEENTRY out[4] = {};
  // Four entries are asked for from index 1, but only 1 and 2 exist, so out[0] is {4, 5, 6} and
  // out[1] is {7, 8, 9}.
  EXPECT_EQ(GetPaletteEntries(pal, 1, 4, out), 2u);
  EXPECT_EQ(out[0].peRed, 4);
  EXPECT_EQ(out[1].peBlue, 9);
  EXPECT_EQ(winlayer::palettesAlive(), palettes + 1);
  EXPECT_EQ(DeleteObject(pal), 1);
  EXPECT_EQ(DeleteObject(pal), 0);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 0u);
}

TEST_F(WinLayerTest, FreedHandlesComeBackOnlyWhenAsked) {
  // By default a freed handle stays stale: no later block gets its value.
  const HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalFree(first);
  const HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(second, first);
  EXPECT_EQ(GlobalSize(first), 0u);
  GlobalFree(second);

  // Asked, the layer hands them out as Windows does: last freed first.
  winlayer::reuseFreedHandles(true);
  const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
  const HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalFree(a);
  GlobalFree(b);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), b);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 32), a);
  EXPECT_EQ(GlobalSize(a), 32u) << "the stale handle names the new block";
  winlayer::reuseFreedHandles(false);
  // a and b now name the 16 and 32 byte blocks, so these two calls release the second pair of
  // allocations.
  GlobalFree(a);
  GlobalFree(b);
}

TEST_F(WinLayerTest, TheNthCallOfAnOperationFails) {
  const HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 4);
  winlayer::failNth(Op::alloc, 2);
  const HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 4);
  EXPECT_NE(b, 0u);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 4), 0u) << "the second from the arming fails";
  const HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 4);
  EXPECT_NE(c, 0u) << "and only that one";
  // The count runs from the reset in SetUp, not from the arming, and includes the failed call: a,
  // b, the refused one and c.
  EXPECT_EQ(winlayer::callCount(Op::alloc), 4);

  winlayer::failNth(Op::lock, 1);
  EXPECT_EQ(GlobalLock(a), nullptr);
  EXPECT_EQ(winlayer::lockCount(a), 0) << "a failed lock takes no lock";
  winlayer::failNth(Op::realloc, 1);
  EXPECT_EQ(GlobalReAlloc(a, 40, GMEM_MOVEABLE), 0u);
  EXPECT_EQ(GlobalSize(a), 4u) << "a failed reallocation keeps the block";
  winlayer::failNth(Op::lock, 3);
  winlayer::failNth(Op::lock, 0);
  EXPECT_NE(GlobalLock(a), nullptr) << "0 disarms";
  GlobalUnlock(a);

  const std::string path = tempPath("faults.tmp");
  const HFILE f = _lcreat(path.c_str(), 0);
  winlayer::failNth(Op::write, 1);
  EXPECT_EQ(_lwrite(f, "abc", 3), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_lwrite(f, "abc", 3), 3u);
  _llseek(f, 0, 0);
  winlayer::failNth(Op::read, 1);
  char buffer[4];
  EXPECT_EQ(_lread(f, buffer, 3), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(_lread(f, buffer, 3), 3u) << "a failed read does not move the file";
  _lclose(f);
  std::remove(path.c_str());

  LOGPALETTE log{0x300, 1, {{1, 2, 3, 0}}};
  winlayer::failNth(Op::palette, 1);
  EXPECT_EQ(CreatePalette(&log), 0u);
  const HPALETTE pal = CreatePalette(&log);
  // Creating a palette and reading its entries share one fault counter, so the fault has to be
  // armed again to hit the second kind of call.
  winlayer::failNth(Op::palette, 1);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 0u);
  DeleteObject(pal);

  winlayer::resetFaults();
  EXPECT_EQ(winlayer::callCount(Op::alloc), 0);
  for (HGLOBAL h : {a, b, c}) {
    GlobalFree(h);
  }
}

TEST_F(WinLayerTest, PostedMessagesWaitInTheThreadsQueue) {
  MSG msg{};
  // Empties the queue first, since a leftover message would upset the exact order checked below.
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE) != 0) {
  }
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(PostMessageA(GetActiveWindow(), WM_CHAR, 0x1B, 1), 1);
  EXPECT_EQ(PostMessageA(0, 0x0100, 0x41, 2), 1);
  EXPECT_EQ(PostMessageA(77, WM_CHAR, 0x1B, 1), 0) << "there is no window 77";
  // PM_NOREMOVE leaves the message queued, so the next unfiltered call must return the same
  // WM_CHAR.
  EXPECT_EQ(PeekMessageA(&msg, 0, WM_CHAR, WM_CHAR, PM_NOREMOVE), 1);
  EXPECT_EQ(msg.wParam, 0x1Bu);
  EXPECT_EQ(msg.lParam, 1);
  EXPECT_EQ(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE), 1);
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE), 1);
  EXPECT_EQ(msg.message, 0x0100u);
  // Two messages were accepted and two removed; the one posted to window 77 never entered the
  // queue.
  EXPECT_EQ(PeekMessageA(&msg, 0, 0, 0, PM_REMOVE), 0);

  // Starts with values that differ from all four expected ones, so a field left unwritten shows
  // up.
  RECT r{9, 9, 9, 9};
  EXPECT_EQ(SetRect(&r, 0, 1, 100, 2), 1);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 1);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 2);
}

} // namespace
