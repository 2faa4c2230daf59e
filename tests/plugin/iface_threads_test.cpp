// Pictures of 1 MiB of rows and more, whose bands the plug-in splits among
// its workers: at 1, 2 and 8 workers (VEXLOR_THREADS, read at each header
// call) the same bitmaps, the same PICT files, the same waiting calls, a
// stop at row 8 that stops as on one thread, and a host's memory block that
// holds at each waiting call exactly the rows before it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#if !defined(_WIN32)
#include <sched.h>

#include <filesystem>
#include <thread>

#include "plugin/platform/layer_control.h"
#endif

#include "iface_support.h"

namespace iface {
namespace {

class ThreadsTest : public PluginTest {
protected:
  void TearDown() override { setWorkers(nullptr); }

  // Reads the PICT file into a new bitmap file, as a host does; `around` is
  // given the image call to make (which answers its result), and the two
  // files' handles. Answers the bitmap file.
  template <typename Around> static Bytes readIntoFile(const Bytes& pict, Around around) {
    TempFile file(pict);
    TempFile dib;
    FioImageHeader header{};
    EXPECT_EQ(api().readHeader(file.handle(), &header, 0), 1);
    FioImageTarget target = fileTarget(dib);
    around([&] { return api().readImg(file.handle(), &target); }, file.handle(), dib.handle());
    dib.close();
    return dib.bytes();
  }

  // Saves the picture from a bitmap file, as a host does, with its palette;
  // `around` is given the image call to make, and the two files' handles.
  // Answers the PICT file.
  template <typename Around> static Bytes saveFromBitmapFile(const Picture& p, Around around) {
    TempFile source(dibOf(p));
    TempFile out;
    EXPECT_EQ(openSave(out.handle(), p), 1);
    FioImageTarget from = fileTarget(source);
    around([&] { return api().saveImg(out.handle(), &from); }, source.handle(), out.handle());
    out.close();
    return out.bytes();
  }

  // The variable as the plug-in reads it: the process's own environment.
  static void setWorkers(const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA("VEXLOR_THREADS", value);
#else
    if (value == nullptr) {
      unsetenv("VEXLOR_THREADS");
    } else {
      setenv("VEXLOR_THREADS", value, 1);
    }
#endif
  }
};

const char* const kWorkers[] = {"1", "2", "8"};

struct Case {
  const char* what;
  Kind kind;
  int width;
  int height;
};

// Each a little over 1 MiB of rows, in several bands.
const Case kCases[] = {
    {"direct", Kind::direct, 700, 520},
    {"indexed", Kind::indexed, 1100, 1000},
    {"bilevel", Kind::bilevel, 9000, 1000},
};

// What a run at each worker count gives.
struct Result {
  Bytes memory, file, saved, savedFromFile;
  std::vector<WaitLog::Call> calls;
};

TEST_F(ThreadsTest, EveryWorkerCountGivesTheSameBytes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Picture p = makePicture(c.kind, c.width, c.height, 5);
    const Bytes pict = pictFile(p);
    Result one;
    for (const char* workers : kWorkers) {
      SCOPED_TRACE(workers);
      setWorkers(workers);
      api().setWaitingCallback(recordingCallback);
      waitLog() = WaitLog{};
      Result r;
      std::int32_t result = 0;
      r.memory = readIntoMemory(pict, 0x11, result);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(r.memory, dibOf(p, 0, 0x11));
      r.file = readIntoFile(pict, [](const auto& image, HFILE, HFILE) { EXPECT_EQ(image(), 1); });
      EXPECT_EQ(r.file, dibOf(p, 0, 0));
      r.saved = pluginPict(p);
      r.savedFromFile = saveFromBitmapFile(p, [](const auto& image, HFILE, HFILE) { EXPECT_EQ(image(), 1); });
      r.calls = waitLog().calls;
      // What the plug-in saved reads back as the picture.
      EXPECT_EQ(readIntoMemory(r.saved, 0x11, result), dibOf(p, 0, 0x11));
      if (one.memory.empty()) {
        one = r;
        continue;
      }
      EXPECT_EQ(r.file, one.file);
      EXPECT_EQ(r.saved, one.saved);
      EXPECT_EQ(r.savedFromFile, one.savedFromFile);
      EXPECT_EQ(r.calls, one.calls);
    }
  }
}

TEST_F(ThreadsTest, AStopAtRowEightStopsAsOnOneThread) {
  const Picture p = makePicture(Kind::direct, 700, 520, 8);
  const Bytes pict = pictFile(p);
  const std::size_t stride = dibStride(p.kind, p.width);
  for (const char* workers : kWorkers) {
    SCOPED_TRACE(workers);
    setWorkers(workers);
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = 8;
    TempFile file(pict);
    TempFile dib;
    FioImageHeader header{};
    ASSERT_EQ(api().readHeader(file.handle(), &header, 0), 1);
    FioImageTarget target = fileTarget(dib);
    EXPECT_EQ(api().readImg(file.handle(), &target), 0);
    EXPECT_EQ(waitLog().calls,
              (std::vector<WaitLog::Call>{{0, 519, 0}, {0, 519, 0}, {0, 519, 8}, {0, 519, 519}, {0, 519, 519}}));
    EXPECT_EQ(drainChars(), std::vector<WPARAM>{0x1B});
    dib.close();
    // Rows 0 to 7, the last eight bitmap rows, and nothing else.
    Bytes expected = dibOf(p, 0, 0);
    std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(512 * stride), 0x00);
    EXPECT_EQ(dib.bytes(), expected);

    // Saving: the stop comes before the first band is packed. The stop
    // ended the callback's registration.
    api().setWaitingCallback(recordingCallback);
    waitLog() = WaitLog{};
    waitLog().stopAt = 8;
    TempFile source(dibOf(p));
    TempFile out;
    FioImageHeader save = saveHeaderOf(p);
    ASSERT_EQ(api().saveHeader(out.handle(), &save, 0, 0), 1);
    FioImageTarget from = fileTarget(source);
    EXPECT_EQ(api().saveImg(out.handle(), &from), 0);
    out.close();
    EXPECT_TRUE(out.bytes().empty());
    drainChars();
  }
}

// A memory block as a waiting callback finds it: the rows placed so far
// (each one the picture's, or the fill where none is placed yet), checked
// at each call; or, saving, swapped for another picture's rows at row 8.
struct BlockWatch {
  HGLOBAL block{};
  std::size_t stride = 0;
  int height = 0;
  std::uint8_t fill = 0;
  const Bytes* expected = nullptr; // reading: the whole bitmap
  const Bytes* swapIn = nullptr;   // saving: the bitmap that replaces it
  int checks = 0;
  std::vector<int> wrong; // the calls' rows where the block was not as it should be
};

BlockWatch& blockWatch() {
  static BlockWatch watch;
  return watch;
}

BlockWatch& watchBlock(const HostBlock& block, const Picture& p, std::uint8_t fill) {
  BlockWatch& w = blockWatch();
  w = BlockWatch{};
  w.block = block.handle();
  w.stride = dibStride(p.kind, p.width);
  w.height = p.height;
  w.fill = fill;
  return w;
}

std::int32_t PICT_STDCALL watchingCallback(std::int32_t, std::int32_t, std::int32_t current) {
  BlockWatch& w = blockWatch();
  auto* bits = static_cast<std::uint8_t*>(GlobalLock(w.block));
  if (bits == nullptr) {
    w.wrong.push_back(current);
    return 0;
  }
  if (w.swapIn != nullptr && current == 8) {
    std::memcpy(bits, w.swapIn->data(), w.swapIn->size());
  }
  // Reading: rows before the one told of are placed, the rest not yet. The
  // end's calls, with every row placed, are told the last row.
  if (w.expected != nullptr && current % 8 == 0 && current < w.height) {
    ++w.checks;
    for (int row = 0; row < w.height; ++row) {
      const std::size_t at = w.stride * static_cast<std::size_t>(w.height - 1 - row);
      const bool placed = row < current;
      const bool same = placed ? std::memcmp(bits + at, w.expected->data() + at, w.stride) == 0
                               : std::all_of(bits + at, bits + at + w.stride,
                                             [&](std::uint8_t b) { return b == w.fill; });
      if (!same) {
        w.wrong.push_back(current);
        break;
      }
    }
  }
  GlobalUnlock(w.block);
  return 0;
}

TEST_F(ThreadsTest, AWaitingCallbackFindsTheRowsBeforeItInTheHostsBlock) {
  const Picture p = makePicture(Kind::direct, 700, 520, 3);
  const Bytes pict = pictFile(p);
  const Bytes bitmap = dibOf(p, 0, 0);
  // Saving, the block holds another picture from row 8 on: the picture
  // saved is rows 0 to 7 of the first and the rest of the second.
  const Picture other = makePicture(Kind::direct, 700, 520, 4);
  const Bytes otherBitmap = dibOf(other, 0, 0);
  Picture mixed = p;
  std::copy(other.rows.begin() + static_cast<std::ptrdiff_t>(8 * p.rowBytes()), other.rows.end(),
            mixed.rows.begin() + static_cast<std::ptrdiff_t>(8 * p.rowBytes()));
  const Bytes expectedPict = pluginPict(mixed);
  for (const char* workers : kWorkers) {
    SCOPED_TRACE(workers);
    setWorkers(workers);
    {
      TempFile file(pict);
      FioImageHeader header{};
      ASSERT_EQ(api().readHeader(file.handle(), &header, 0), 1);
      HostBlock block(bitmap.size(), 0x11);
      watchBlock(block, p, 0x11).expected = &bitmap;
      api().setWaitingCallback(watchingCallback);
      // A block this large is told of the progress.
      const auto total = static_cast<std::int32_t>(bitmap.size());
      FioImageTarget target = memoryTarget(block, total);
      EXPECT_EQ(api().readImg(file.handle(), &target), 1);
      EXPECT_EQ(block.get(), bitmap);
      // The opening call, then rows 0, 8, ... 512.
      EXPECT_EQ(blockWatch().checks, 66);
      EXPECT_EQ(blockWatch().wrong, std::vector<int>{});
    }
    {
      TempFile out;
      FioImageHeader header = saveHeaderOf(p);
      ASSERT_EQ(api().saveHeader(out.handle(), &header, 0, 0), 1);
      HostBlock block(bitmap.size());
      block.set(bitmap);
      watchBlock(block, p, 0).swapIn = &otherBitmap;
      api().setWaitingCallback(watchingCallback);
      FioImageTarget source = memoryTarget(block, static_cast<std::int32_t>(bitmap.size()));
      EXPECT_EQ(api().saveImg(out.handle(), &source), 1);
      out.close();
      EXPECT_EQ(out.bytes(), expectedPict);
      EXPECT_EQ(blockWatch().wrong, std::vector<int>{});
    }
  }
}

#if !defined(_WIN32)
std::size_t processThreads() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// The threads of the process while a run goes on, as the waiting callback
// at row 8 finds them: its threads outside a run (the host's, a
// sanitizer's) and the run's helpers.
std::size_t& threadsAtRowEight() {
  static std::size_t n = 0;
  return n;
}

std::int32_t PICT_STDCALL countingCallback(std::int32_t, std::int32_t, std::int32_t current) {
  if (current == 8) {
    threadsAtRowEight() = processThreads();
  }
  return 0;
}

// The file calls of a run and its waiting calls among them, in their order,
// each file named by its part: 1 the file read, 2 the file written.
std::vector<winlayer::FileCall> takeLog(HFILE from, HFILE to) {
  winlayer::logFileCalls(false);
  std::vector<winlayer::FileCall> log;
  for (int i = 0; i < winlayer::fileCallsLogged(); ++i) {
    winlayer::FileCall call = winlayer::loggedFileCall(i);
    call.file = call.what == 'm' ? 0 : call.file == from ? 1 : call.file == to ? 2 : 9;
    log.push_back(call);
  }
  return log;
}

// The row at which the marking callback stops the run; -1: never.
int& stopRow() {
  static int row = -1;
  return row;
}

std::int32_t PICT_STDCALL markingCallback(std::int32_t, std::int32_t, std::int32_t current) {
  winlayer::logMark(current);
  return current == stopRow() ? 1 : 0;
}

// A run's log taken apart: each file's calls in their order, and the
// waiting calls (with the marks the test adds) in theirs. With workers the
// plug-in may read one file ahead of its writes to the other, so only the
// order within each of them is the host's to rely on.
struct Apart {
  std::vector<winlayer::FileCall> read, written, marks;
};

Apart apart(const std::vector<winlayer::FileCall>& log) {
  Apart a;
  for (const winlayer::FileCall& call : log) {
    (call.what == 'm' ? a.marks : call.file == 1 ? a.read : a.written).push_back(call);
  }
  return a;
}

// True when the calls are the reference's, or, for a run stopped, the
// reference's with one read made ahead among them: at most a seek and a
// read of the file and a seek that takes the file back, and no write.
bool theSameOrOneReadAhead(const std::vector<winlayer::FileCall>& calls,
                           const std::vector<winlayer::FileCall>& reference, bool stopped) {
  if (calls == reference) {
    return true;
  }
  if (!stopped || calls.size() < reference.size() || calls.size() > reference.size() + 3) {
    return false;
  }
  std::size_t k = 0;
  for (const winlayer::FileCall& call : calls) {
    if (k < reference.size() && call == reference[k]) {
      ++k;
    } else if (call.what == 'w') {
      return false;
    }
  }
  return k == reference.size();
}

// Where a run left both files, as marks: the file read, then the file written.
void markWhereLeft(HFILE from, HFILE to) {
  winlayer::logMark(-_llseek(from, 0, 1));
  winlayer::logMark(-_llseek(to, 0, 1));
}

TEST_F(ThreadsTest, EachFilesCallsAndTheWaitingCallsComeInOrderOnTheHostsThread) {
  // The whole file, one cut short, one with two bytes made 0x7F (rows of
  // wrong pixels, or packets that overrun their row), or the whole file
  // stopped by the waiting callback at row 264.
  struct Damage {
    const char* what;
    double at; // where in the file, as a share of its length
    bool cut;
    int stop = -1;
  };
  const Damage damages[] = {
      {"whole", 0, false},
      {"cut at 45 %", 0.45, true},
      {"cut at 70 %", 0.70, true},
      {"bad at 55 %", 0.55, false},
      {"stopped at row 264", 0, false, 264},
  };
  // Stored as literals, the picture's bands end where the work buffer does,
  // within the runs of bitmap rows; packed tight, each ends a run, the band
  // after it beginning at row 124, 248 (where a waiting call comes first),
  // 372 and 496.
  Picture flat = makePicture(Kind::direct, 700, 520, 7);
  for (int row = 0; row < flat.height; ++row) {
    std::fill_n(flat.rows.begin() + static_cast<std::ptrdiff_t>(row * flat.rowBytes()), flat.rowBytes(),
                static_cast<std::uint8_t>(row * 7 / 3));
  }
  struct Source {
    std::string what;
    Picture p;
    Bytes whole;
  };
  std::vector<Source> sources;
  for (const Case& c : kCases) {
    const Picture p = makePicture(c.kind, c.width, c.height, 7);
    sources.push_back({c.what, p, pictFile(p)});
  }
  sources.push_back({"direct, packed", flat, pluginPict(flat)});
  const auto onTheHostsThread = [](const std::vector<winlayer::FileCall>& log) {
    return std::none_of(log.begin(), log.end(), [](const auto& call) { return call.elsewhere; });
  };
  for (const Source& from : sources) {
    const Picture& p = from.p;
    const Bytes& whole = from.whole;
    for (const Damage& d : damages) {
      SCOPED_TRACE(testing::Message() << from.what << ", " << d.what);
      Bytes pict = whole;
      const auto at = static_cast<std::size_t>(static_cast<double>(pict.size()) * d.at);
      if (d.cut) {
        pict.resize(at);
      } else if (d.at != 0) {
        pict[at] = pict[at + 1] = 0x7F;
      }
      stopRow() = d.stop;
      Apart first;
      Bytes firstBitmap;
      std::int32_t firstResult = -1;
      for (const char* workers : kWorkers) {
        SCOPED_TRACE(workers);
        setWorkers(workers);
        api().setWaitingCallback(markingCallback);
        std::int32_t result = 0;
        std::vector<winlayer::FileCall> log;
        const Bytes bitmap = readIntoFile(pict, [&](const auto& image, HFILE source, HFILE out) {
          winlayer::logFileCalls(true);
          result = image();
          markWhereLeft(source, out);
          log = takeLog(source, out);
        });
        drainChars();
        EXPECT_TRUE(onTheHostsThread(log));
        if (d.at == 0 || d.cut) {
          EXPECT_EQ(result, d.cut || d.stop >= 0 ? 0 : 1);
        }
        if (firstResult < 0) {
          first = apart(log);
          firstBitmap = bitmap;
          firstResult = result;
          continue;
        }
        EXPECT_EQ(result, firstResult);
        const Apart a = apart(log);
        EXPECT_TRUE(theSameOrOneReadAhead(a.read, first.read, d.stop >= 0));
        EXPECT_EQ(a.written, first.written);
        EXPECT_EQ(a.marks, first.marks);
        EXPECT_EQ(bitmap, firstBitmap);
      }
    }
    // Saving from a bitmap file, whole and stopped.
    for (const int stop : {-1, 264}) {
      stopRow() = stop;
      Apart first;
      Bytes firstPict;
      for (const char* workers : kWorkers) {
        SCOPED_TRACE(testing::Message() << from.what << ", saved, stop " << stop << ", " << workers);
        setWorkers(workers);
        api().setWaitingCallback(markingCallback);
        std::vector<winlayer::FileCall> log;
        const Bytes saved = saveFromBitmapFile(p, [&](const auto& image, HFILE source, HFILE out) {
          winlayer::logFileCalls(true);
          EXPECT_EQ(image(), stop < 0 ? 1 : 0);
          markWhereLeft(source, out);
          log = takeLog(source, out);
        });
        drainChars();
        EXPECT_TRUE(onTheHostsThread(log));
        if (firstPict.empty()) {
          first = apart(log);
          firstPict = saved;
        } else {
          const Apart a = apart(log);
          EXPECT_TRUE(theSameOrOneReadAhead(a.read, first.read, stop >= 0));
          EXPECT_EQ(a.written, first.written);
          EXPECT_EQ(a.marks, first.marks);
          EXPECT_EQ(saved, firstPict);
        }
      }
    }
  }
  stopRow() = -1;
}

TEST_F(ThreadsTest, WithoutTheVariableTheWorkersAreTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) {
    GTEST_SKIP() << "one processor";
  }
  // The first two processors the process may run on.
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  const Picture p = makePicture(Kind::direct, 700, 520, 6);
  const Bytes pict = pictFile(p);
  // A thread started and ended first: a runtime that starts one of its own
  // with the process's second thread (ThreadSanitizer's) has it by now.
  std::thread([] {}).join();
  // The host's thread and the helpers the run started.
  const auto workersOfARun = [&](const char* workers, const cpu_set_t& cpus) {
    setWorkers(workers);
    EXPECT_EQ(sched_setaffinity(0, sizeof cpus, &cpus), 0);
    threadsAtRowEight() = 0;
    api().setWaitingCallback(countingCallback);
    std::size_t before = 0;
    const Bytes bitmap = readIntoFile(pict, [&](const auto& image, HFILE, HFILE) {
      before = processThreads();
      EXPECT_EQ(image(), 1);
    });
    EXPECT_EQ(bitmap, dibOf(p, 0, 0));
    sched_setaffinity(0, sizeof all, &all);
    return threadsAtRowEight() + 1 - before;
  };
  // Two at most, and one where every processor of the machine was busy
  // when the run began (its helper is started only when there is one to
  // spare).
  const std::size_t pinned = workersOfARun(nullptr, two);
  EXPECT_GE(pinned, 1u);
  EXPECT_LE(pinned, 2u);
  // The variable holds whatever the processors.
  EXPECT_EQ(workersOfARun("8", two), 8u);
  EXPECT_EQ(workersOfARun("1", all), 1u);
  // Never more than eight (fewer where a CPU quota allows fewer).
  const std::size_t own = static_cast<std::size_t>(std::min(CPU_COUNT(&all), 8));
  EXPECT_LE(workersOfARun(nullptr, all), own);
}
#endif

} // namespace
} // namespace iface
