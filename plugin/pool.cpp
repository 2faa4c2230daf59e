// The pool behind fioParallel: the host's thread and up to seven helpers
// take the jobs of one call from a shared counter; the host's thread returns
// when every job of the round is done. Between rounds the helpers look for
// the next one for a while before they sleep, so that the rounds of a run,
// one a band, cost no system call. On Windows the helpers are KERNEL32
// threads, asleep on events (the DLL imports nothing beyond the system
// DLLs); on other systems std::thread with a condition variable.
//
// The pool's record lives in a movable global block, locked for the run, as
// every buffer of the plug-in does: the layer's fault injection and its
// counts of what is still allocated cover it.
#include "plugin/pool.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "plugin/module.h"

#include <thread>

#if !defined(_WIN32)
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#endif

namespace {

constexpr std::uint32_t kMaxHelpers = kFioMaxWorkers - 1;

// How long a helper looks for the next round before it sleeps: longer
// than the host's read and write between two bands (some tens of
// microseconds each), so that a run's rounds follow each other without a
// system call, and short enough that a helper idle at the end of a run
// gives its core back soon.
constexpr std::uint32_t kSpins = 1u << 14;
// A looking helper offers its core every so many looks: where the run has
// more workers than free cores, the host's thread (doing the run's reads
// and writes) and the helpers with jobs get it. Eight workers on two cores
// took twice one worker's time without it, and take no more than one
// worker's with it; on free cores it costs nothing measurable.
constexpr std::uint32_t kYieldEvery = 64;
// How long the host's thread looks for the round's end before it offers
// its core between looks: a round's jobs take some tens of microseconds.
constexpr std::uint32_t kHostSpins = 1u << 10;

// A round number with this bit is closed: its jobs are being replaced.
constexpr std::uint32_t kClosed = 1u << 31;

void relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

struct Pool;

struct Helper {
  Pool* pool;
  std::uint32_t index;
};

// A round: the host closes the last one, waits until no helper is inside
// it, sets the jobs and opens the next number. A helper that has seen a
// number open enters it (inside + 1) only while the number is still open,
// so it never reads jobs that are being replaced; every ordering between
// the two sides' counters and the number is sequentially consistent.
struct Pool {
  std::uint32_t helpers = 0; // started and not yet joined
  PictParallelJob job = nullptr;
  void* context = nullptr;
  std::uint32_t count = 0;
  std::atomic<std::uint32_t> round{0};
  std::atomic<std::uint32_t> next{0};     // the next job to take
  std::atomic<std::uint32_t> finished{0}; // jobs of the round done
  std::atomic<std::uint32_t> inside{0};   // helpers in the open round
  std::atomic<bool> quit{false};
  Helper args[kMaxHelpers] = {};
  // A helper that has looked long enough sleeps until the host wakes it.
  std::atomic<std::uint32_t> sleeping[kMaxHelpers] = {};
#if defined(_WIN32)
  HANDLE threads[kMaxHelpers] = {};
  HANDLE go[kMaxHelpers] = {}; // auto-reset: the helper is woken
#else
  std::mutex lock;
  std::condition_variable wake;
  std::thread threads[kMaxHelpers];
#endif
};

// Jobs of the current round until none is left.
void takeJobs(Pool& pool) {
  std::uint32_t ran = 0;
  for (;;) {
    const std::uint32_t i = pool.next.fetch_add(1);
    if (i >= pool.count) {
      break;
    }
    pool.job(pool.context, i);
    ++ran;
  }
  if (ran != 0) {
    pool.finished.fetch_add(ran);
  }
}

bool changed(const Pool& pool, std::uint32_t seen) {
  const std::uint32_t r = pool.round.load();
  return pool.quit.load() || ((r & kClosed) == 0 && r != seen);
}

void sleepUntilWoken(Pool& pool, std::uint32_t k);

// A helper: looks for a newly opened round, sleeping when none comes for a
// while, and takes its jobs; a helper that comes late finds them all taken.
void helperLoop(Pool& pool, std::uint32_t k) {
  std::uint32_t seen = 0;
  for (;;) {
    for (std::uint32_t n = 1; n <= kSpins && !changed(pool, seen); ++n) {
      if (n % kYieldEvery == 0) {
        std::this_thread::yield();
      } else {
        relax();
      }
    }
    if (!changed(pool, seen)) {
      pool.sleeping[k].store(1);
      if (changed(pool, seen)) {
        // The host may have seen the flag already and be waking us: the
        // wake is taken either way, so that none is left for later.
        if (pool.sleeping[k].exchange(0) == 0) {
          sleepUntilWoken(pool, k);
        }
      } else {
        sleepUntilWoken(pool, k);
      }
      continue;
    }
    if (pool.quit.load()) {
      return;
    }
    const std::uint32_t open = pool.round.load();
    pool.inside.fetch_add(1);
    if (pool.round.load() == open && (open & kClosed) == 0) {
      seen = open;
      takeJobs(pool);
    }
    pool.inside.fetch_sub(1);
  }
}

// Wakes every sleeping helper.
void wakeSleepers(Pool& pool);

#if defined(_WIN32)

DWORD WINAPI helperMain(LPVOID parameter) {
  const Helper& self = *static_cast<Helper*>(parameter);
  helperLoop(*self.pool, self.index);
  return 0;
}

void sleepUntilWoken(Pool& pool, std::uint32_t k) { WaitForSingleObject(pool.go[k], INFINITE); }

void wakeSleepers(Pool& pool) {
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    if (pool.sleeping[k].exchange(0) != 0) {
      SetEvent(pool.go[k]);
    }
  }
}

// Starts helper k; false when its event or thread cannot be had (what was
// made for it is closed again).
bool startHelper(Pool& pool, std::uint32_t k) {
  pool.args[k] = Helper{&pool, k};
  pool.go[k] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (pool.go[k] != nullptr) {
    pool.threads[k] = CreateThread(nullptr, 0, helperMain, &pool.args[k], 0, nullptr);
    if (pool.threads[k] != nullptr) {
      return true;
    }
    CloseHandle(pool.go[k]);
    pool.go[k] = nullptr;
  }
  return false;
}

void joinHelpers(Pool& pool) {
  if (pool.helpers != 0) {
    WaitForMultipleObjects(pool.helpers, pool.threads, TRUE, INFINITE);
  }
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    CloseHandle(pool.threads[k]);
    CloseHandle(pool.go[k]);
  }
}

// The variable as the process has it now: a host may set it between runs.
bool readThreadsVariable(char* text, DWORD size) {
  const DWORD n = GetEnvironmentVariableA("VEXLOR_THREADS", text, size);
  return n != 0 && n < size;
}

// The processors the process may run on.
std::uint32_t processorsAvailable() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) {
    return 1;
  }
  std::uint32_t n = 0;
  for (; process != 0; process &= process - 1) {
    ++n;
  }
  return n;
}

#else

void helperMain(Helper self) { helperLoop(*self.pool, self.index); }

// The flag is cleared by the host under the lock before it notifies, so a
// helper that finds it set under the lock has not been woken yet.
void sleepUntilWoken(Pool& pool, std::uint32_t k) {
  std::unique_lock<std::mutex> hold(pool.lock);
  pool.wake.wait(hold, [&] { return pool.sleeping[k].load() == 0; });
}

void wakeSleepers(Pool& pool) {
  bool any = false;
  {
    std::lock_guard<std::mutex> hold(pool.lock);
    for (std::uint32_t k = 0; k < pool.helpers; ++k) {
      any = pool.sleeping[k].exchange(0) != 0 || any;
    }
  }
  if (any) {
    pool.wake.notify_all();
  }
}

bool startHelper(Pool& pool, std::uint32_t k) {
  pool.args[k] = Helper{&pool, k};
  try {
    pool.threads[k] = std::thread(helperMain, pool.args[k]);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void joinHelpers(Pool& pool) {
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    pool.threads[k].join();
  }
}

bool readThreadsVariable(char* text, std::size_t size) {
  const char* value = std::getenv("VEXLOR_THREADS");
  if (value == nullptr) {
    return false;
  }
  std::size_t n = 0;
  while (value[n] != '\0' && n + 1 < size) {
    text[n] = value[n];
    ++n;
  }
  text[n] = '\0';
  return value[n] == '\0';
}

// The whole processors a CPU quota of the process's control group allows
// (cgroup v2's cpu.max, v1's cfs quota, as a container sees its own); 0
// when there is none. Workers beyond it would only spend the quota looking
// for rounds and have the whole process held back for the rest of a period.
std::uint32_t quotaProcessors() {
  long long quota = -1;
  long long period = 0;
  if (std::FILE* f = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
    if (std::fscanf(f, "%lld %lld", &quota, &period) != 2) {
      quota = -1;
    }
    std::fclose(f);
  } else if (std::FILE* q = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "r")) {
    if (std::fscanf(q, "%lld", &quota) != 1) {
      quota = -1;
    }
    std::fclose(q);
    if (std::FILE* p = std::fopen("/sys/fs/cgroup/cpu/cpu.cfs_period_us", "r")) {
      if (std::fscanf(p, "%lld", &period) != 1) {
        period = 0;
      }
      std::fclose(p);
    }
  }
  if (quota <= 0 || period <= 0) {
    return 0;
  }
  const long long whole = quota / period;
  return whole < 1 ? 1u : whole > 1024 ? 1024u : static_cast<std::uint32_t>(whole);
}

// The processors the process may run on, within its quota.
std::uint32_t processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::uint32_t n = sched_getaffinity(0, sizeof set, &set) == 0
                        ? static_cast<std::uint32_t>(CPU_COUNT(&set))
                        : std::thread::hardware_concurrency();
  const std::uint32_t quota = quotaProcessors();
  if (quota != 0 && quota < n) {
    n = quota;
  }
  return n;
}

#endif

bool anySleeping(const Pool& pool) {
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    if (pool.sleeping[k].load() != 0) {
      return true;
    }
  }
  return false;
}

void stopHelpers(Pool& pool) {
  pool.quit.store(true);
  wakeSleepers(pool);
  joinHelpers(pool);
  pool.helpers = 0;
}

// The host's thread waits for the helpers by looking, and after a while
// gives its core to them between looks (a helper may be waiting for one on
// a busy machine).
template <typename Done> void waitUntil(Done done) {
  for (std::uint32_t n = 0; !done(); ++n) {
    if (n < kHostSpins) {
      relax();
    } else {
      std::this_thread::yield();
    }
  }
}

// A round: the helpers take the jobs as soon as it opens; the host's thread
// first does its own work, when it has some, then takes what is left.
void runRound(Pool& pool, PictParallelJob job, void* context, std::uint32_t count,
              void (*hostWork)()) {
  const std::uint32_t last = pool.round.load();
  pool.round.store(last | kClosed);
  waitUntil([&] { return pool.inside.load() == 0; });
  pool.job = job;
  pool.context = context;
  pool.count = count;
  pool.finished.store(0);
  pool.next.store(0);
  pool.round.store(((last & ~kClosed) + 1) & ~kClosed);
  if (anySleeping(pool)) {
    wakeSleepers(pool);
  }
  if (hostWork != nullptr) {
    hostWork();
  }
  takeJobs(pool);
  // The jobs' writes are ordered before their count's increments.
  waitUntil([&] { return pool.finished.load() == count; });
}

Pool* runPool() { return static_cast<Pool*>(fioModule.pool); }

// Starts the run's pool: its record and workers - 1 helpers. False, with
// nothing left behind, when any of them cannot be had.
bool startPool(std::uint32_t workers) {
  FioModule& m = fioModule;
  const HGLOBAL slot = GlobalAlloc(GMEM_MOVEABLE, sizeof(Pool));
  if (slot == 0) {
    return false;
  }
  void* memory = GlobalLock(slot);
  if (memory == nullptr) {
    GlobalFree(slot);
    return false;
  }
  auto* pool = new (memory) Pool;
  const std::uint32_t helpers = workers > kFioMaxWorkers ? kMaxHelpers : workers - 1;
  while (pool->helpers < helpers && startHelper(*pool, pool->helpers)) {
    ++pool->helpers;
  }
  if (pool->helpers != helpers) {
    stopHelpers(*pool);
    pool->~Pool();
    GlobalUnlock(slot);
    GlobalFree(slot);
    return false;
  }
  m.poolSlot = slot;
  m.pool = pool;
  return true;
}

} // namespace

std::uint32_t fioWorkerCount() {
  char text[16];
  if (readThreadsVariable(text, sizeof text)) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n >= 1) {
      return n > static_cast<long>(kFioMaxWorkers) ? kFioMaxWorkers : static_cast<std::uint32_t>(n);
    }
  }
  const std::uint32_t n = processorsAvailable();
  return n < 1 ? 1u : n > kFioMaxWorkers ? kFioMaxWorkers : n;
}

namespace {

std::int32_t parallel(PictParallelJob job, void* context, std::uint32_t count, void (*hostWork)()) {
  FioModule& m = fioModule;
  if (m.pool == nullptr && !startPool(m.workers)) {
    return 0;
  }
  runRound(*runPool(), job, context, count, hostWork);
  return 1;
}

} // namespace

std::int32_t fioParallel(void*, PictParallelJob job, void* context, std::uint32_t count) {
  // The codec's rounds come after the band's reads: the host's thread writes
  // the run the last band left ready while the helpers code this one.
  return parallel(job, context, count, fioModule.runWriteReady != 0 ? fioWriteReadyRun : nullptr);
}

std::int32_t fioParallelRows(PictParallelJob job, void* context, std::uint32_t count) {
  return parallel(job, context, count, nullptr);
}

void fioPoolEnd() {
  FioModule& m = fioModule;
  if (m.pool == nullptr) {
    return;
  }
  Pool* pool = runPool();
  stopHelpers(*pool);
  pool->~Pool();
  GlobalUnlock(m.poolSlot);
  GlobalFree(m.poolSlot);
  m.poolSlot = 0;
  m.pool = nullptr;
}
