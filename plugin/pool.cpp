// The pool behind fioParallel: the host's thread and up to seven helpers
// take the jobs of one round from a shared counter; the host's thread
// returns when every job of the round is done.
//
// Helpers sleep when they have no jobs, and one is woken for a round only
// where the host's thread has file calls of its own to make in it, long
// enough (kFioWorthNs) to hide the helper's start: the helper takes the
// jobs meanwhile and the host's thread the rest after its calls. After its
// jobs a helper looks for the next round for a few tens of microseconds
// (kHelperLookNs) before it sleeps, which catches the round that follows
// within a band, and takes a share of it whatever its host work. The pool
// keeps, per kind of job and of host work, how long the last rounds took.
// A helper woken costs a system call or two on each side; one that looked
// for rounds for the whole run would spend its core for it.
// Natively the transfers also count the threads the machine is running
// every few bands (fioWorkersAtHand) and split no band while no processor
// is left for a helper: on a busy machine the host's thread codes every
// row, as one worker would.
//
// On Windows the helpers are KERNEL32 threads, asleep on events (the DLL
// imports nothing beyond the system DLLs); on other systems std::thread
// asleep on a futex.
//
// The pool's record lives in a movable global block, locked for the run, as
// every buffer of the plug-in does: the layer's fault injection and its
// counts of what is still allocated cover it.
#include "plugin/pool.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "plugin/module.h"

#include <thread>

#if !defined(_WIN32)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#endif

namespace {

constexpr std::uint32_t kMaxHelpers = kFioMaxWorkers - 1;

// Helpers are woken only beside file calls of the host's thread at least
// this long: a sleeping helper starts some twenty microseconds after its
// wake, and its jobs' rows come from the host's core's caches.
constexpr std::uint64_t kFioWorthNs = 40000;
// The most helpers woken for one round: a round's jobs are some tens of
// microseconds each, and beside the host's file calls one helper takes
// most of them; each helper more costs a wake, and the round's rows reach
// one more core's caches, for a few microseconds less.
constexpr std::uint32_t kMostWoken = 1;
// How long a helper looks for the next round after its jobs before it
// sleeps: longer than the host's thread takes between a transfer's rounds.
constexpr std::uint64_t kHelperLookNs = 30000;
// Bands between two counts of the machine's running threads.
constexpr std::uint32_t kLoadEvery = 32;
// How long the host's thread looks for the round's last jobs to end before
// it sleeps: a job takes some tens of microseconds, and a thread woken from
// sleep starts some twenty microseconds after its wake on a quiet machine,
// which the host's thread would add to every round.
constexpr std::uint64_t kHostLookNs = 200000;

void relax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

std::uint64_t nowNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// One sleeper's wake-up: a ring before the wait is kept, and each wait takes
// one ring.
struct Bell {
#if defined(_WIN32)
  HANDLE event = nullptr; // auto-reset
  void ring() { SetEvent(event); }
  void wait() { WaitForSingleObject(event, INFINITE); }
#else
  // The word is 1 while a ring waits to be taken; the futex sleeps on it
  // straight away (std::atomic's wait would first spin and yield).
  std::atomic<std::uint32_t> word{0};
  void ring() {
    word.store(1);
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
  void wait() {
    while (word.exchange(0) == 0) {
      syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
  }
#endif
};

// How long something took the last times: a running mean, per key (a job
// or host work function), of a few keys.
struct Timings {
  static constexpr std::uint32_t kKeys = 4;
  const void* key[kKeys] = {};
  std::uint64_t ns[kKeys] = {};
  std::uint32_t used = 0;

  // The mean for key, or 0 when it was never seen.
  std::uint64_t get(const void* k) const {
    for (std::uint32_t i = 0; i < used; ++i) {
      if (key[i] == k) {
        return ns[i];
      }
    }
    return 0;
  }
  void add(const void* k, std::uint64_t sample) {
    for (std::uint32_t i = 0; i < used; ++i) {
      if (key[i] == k) {
        ns[i] = (3 * ns[i] + sample) / 4;
        return;
      }
    }
    const std::uint32_t i = used < kKeys ? used++ : kKeys - 1;
    key[i] = k;
    ns[i] = sample;
  }
};

struct Pool;

struct Helper {
  Pool* pool;
  std::uint32_t index;
};

// A round: the host sets the jobs, opens the round's number in `open` and
// rings the helpers it wants. A taker claims job i by moving `open` from
// (round, count, i) to (round, count, i + 1); the round cannot end, nor its
// jobs be replaced, while a job claimed is not yet counted in `finished`, so
// a claimer always runs the jobs of the round it claimed in. A helper rung
// late finds the jobs taken, or takes those of the round open by then.
// Every ordering between the two sides' counters is sequentially
// consistent.
struct Pool {
  std::uint32_t helpers = 0; // started and not yet joined
  PictParallelJob job = nullptr;
  void* context = nullptr;
  // The round's number (high 32 bits), its job count (16 bits) and the
  // next job to take (low 16 bits).
  std::atomic<std::uint64_t> open{0};
  std::atomic<std::uint32_t> finished{0}; // jobs of the round done
  std::atomic<std::uint64_t> busyNs{0};   // time the round's takers spent in jobs
  std::atomic<std::uint32_t> hostAsleep{0};
  // The helpers the round wants (those below it take its jobs), and which
  // helpers look for the next round instead of sleeping: the host rings
  // only those that do not.
  std::atomic<std::uint32_t> wanted{0};
  std::atomic<std::uint32_t> looking[kMaxHelpers] = {};
  std::atomic<bool> quit{false};
  Helper args[kMaxHelpers] = {};
  Bell bells[kMaxHelpers];
  Bell hostBell;
  // The host's side only.
  Timings jobTimes;  // per job function: one job's time
  Timings hostTimes; // per host work function
#if defined(_WIN32)
  HANDLE threads[kMaxHelpers] = {};
#else
  std::thread threads[kMaxHelpers];
#endif
};

// Jobs of the current round until none is left; the last to finish one
// wakes the host's thread if it sleeps.
void takeJobs(Pool& pool) {
  std::uint32_t ran = 0;
  std::uint32_t count = 0; // of the round the jobs were claimed in
  const std::uint64_t start = nowNs();
  std::uint64_t seen = pool.open.load();
  for (;;) {
    const auto i = static_cast<std::uint32_t>(seen & 0xFFFF);
    if (i >= ((seen >> 16) & 0xFFFF)) {
      break;
    }
    if (!pool.open.compare_exchange_weak(seen, seen + 1)) {
      continue;
    }
    count = static_cast<std::uint32_t>((seen >> 16) & 0xFFFF);
    pool.job(pool.context, i);
    ++ran;
    seen = pool.open.load();
  }
  if (ran == 0) {
    return;
  }
  pool.busyNs.fetch_add(nowNs() - start);
  // The jobs' writes are ordered before their count's increment.
  if (pool.finished.fetch_add(ran) + ran == count && pool.hostAsleep.exchange(0) != 0) {
    pool.hostBell.ring();
  }
}

// Whether the round open in `seen` is a later one than `round`, still has
// jobs to take, and wants helper k.
bool roundFor(const Pool& pool, std::uint64_t seen, std::uint64_t round, std::uint32_t k) {
  return (seen >> 32) != round && (seen & 0xFFFF) < ((seen >> 16) & 0xFFFF) && k < pool.wanted.load();
}

// A helper: sleeps until rung and takes what jobs it finds; then looks for
// the next round for kHelperLookNs before it sleeps again. A transfer's
// rounds come in pairs a few microseconds apart (a band's coding, then its
// rows' move), and a helper that sleeps between them starts each some tens
// of microseconds late, the host's thread meanwhile taking the jobs it
// would have taken. The host rings no helper that looks; one that stops
// looking checks once more for a round opened meanwhile (the host, which
// publishes a round before it reads whether a helper looks, rings it
// otherwise).
void helperLoop(Pool& pool, std::uint32_t k) {
  for (;;) {
    pool.bells[k].wait();
    if (pool.quit.load()) {
      return;
    }
    takeJobs(pool);
    std::uint64_t round = pool.open.load() >> 32;
    pool.looking[k].store(1);
    std::uint64_t until = nowNs() + kHelperLookNs;
    while (!pool.quit.load() && nowNs() < until) {
      const std::uint64_t seen = pool.open.load();
      if (roundFor(pool, seen, round, k)) {
        takeJobs(pool);
        round = seen >> 32;
        until = nowNs() + kHelperLookNs;
        continue;
      }
      relax();
    }
    pool.looking[k].store(0);
    const std::uint64_t seen = pool.open.load();
    if (roundFor(pool, seen, round, k)) {
      takeJobs(pool);
    }
  }
}

#if defined(_WIN32)

DWORD WINAPI helperMain(LPVOID parameter) {
  const Helper& self = *static_cast<Helper*>(parameter);
  helperLoop(*self.pool, self.index);
  return 0;
}

bool makeBell(Bell& bell) {
  bell.event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return bell.event != nullptr;
}

void closeBell(Bell& bell) {
  if (bell.event != nullptr) {
    CloseHandle(bell.event);
    bell.event = nullptr;
  }
}

// Starts helper k; false when its event or thread cannot be had (what was
// made for it is closed again).
bool startHelper(Pool& pool, std::uint32_t k) {
  pool.args[k] = Helper{&pool, k};
  if (makeBell(pool.bells[k])) {
    pool.threads[k] = CreateThread(nullptr, 0, helperMain, &pool.args[k], 0, nullptr);
    if (pool.threads[k] != nullptr) {
      return true;
    }
    closeBell(pool.bells[k]);
  }
  return false;
}

void joinHelpers(Pool& pool) {
  if (pool.helpers != 0) {
    WaitForMultipleObjects(pool.helpers, pool.threads, TRUE, INFINITE);
  }
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    CloseHandle(pool.threads[k]);
    closeBell(pool.bells[k]);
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

bool makeBell(Bell&) { return true; }
void closeBell(Bell&) {}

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
// when there is none. Workers beyond it would only spend the quota and have
// the whole process held back for the rest of a period.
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

} // namespace

std::uint32_t fioThreadsRunningElsewhere() {
#if defined(_WIN32)
  return 0;
#else
  // The kernel's count of threads running or ready to run now, the
  // calling one among them (the fourth field of /proc/loadavg,
  // "running/total").
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) {
    return 0;
  }
  double a = 0;
  double b = 0;
  double c = 0;
  unsigned running = 0;
  unsigned total = 0;
  const int got = std::fscanf(f, "%lf %lf %lf %u/%u", &a, &b, &c, &running, &total);
  std::fclose(f);
  return got == 5 && running > 1 ? running - 1 : 0;
#endif
}

namespace {

void stopHelpers(Pool& pool) {
  pool.quit.store(true);
  for (std::uint32_t k = 0; k < pool.helpers; ++k) {
    pool.bells[k].ring();
  }
  joinHelpers(pool);
  pool.helpers = 0;
}

// Helpers the machine has processors for now: those its other running
// threads leave of the processors the process may run on, the host's
// thread taking one.
std::uint32_t helpersTheMachineLeaves() {
  const std::uint32_t own = processorsAvailable();
#if defined(_WIN32)
  const std::uint32_t all = own;
#else
  const std::uint32_t all = std::thread::hardware_concurrency();
#endif
  const std::uint32_t elsewhere = fioThreadsRunningElsewhere();
  const std::uint32_t left = all > elsewhere ? all - elsewhere : 0;
  const std::uint32_t free = left < own ? left : own;
  return free > 1 ? free - 1 : 0;
}

// The helpers a round is worth: those that take its jobs while the host's
// thread makes its file calls, one for every stretch of jobs as long as
// those calls (all of them while the pool has not timed such a round yet).
// A round without file calls long enough to hide a helper's start and the
// fetch of the rows from the host's core into its own is left to the
// host's thread: it would end no sooner, and cost more.
std::uint32_t helpersWanted(const Pool& pool, PictParallelJob job, std::uint32_t count,
                            FioHostWork hostWork) {
  const std::uint32_t free = fioModule.helpersFree;
  // A helper still looking from the round before starts at once: it takes
  // a share of any round of two jobs or more.
  const std::uint32_t awake = pool.helpers != 0 && free != 0 && count >= 2 && pool.looking[0].load() != 0 ? 1 : 0;
  if (hostWork == nullptr) {
    return awake;
  }
  std::uint32_t wanted = count;
  const std::uint64_t perJob = pool.jobTimes.get(reinterpret_cast<const void*>(job));
  const std::uint64_t host = pool.hostTimes.get(reinterpret_cast<const void*>(hostWork));
  if (perJob != 0 && host != 0) {
    if (host < kFioWorthNs) {
      return awake;
    }
    const std::uint64_t worth = (perJob * count + host - 1) / host;
    wanted = worth < wanted ? static_cast<std::uint32_t>(worth) : wanted;
  }
  wanted = wanted < kMostWoken ? wanted : kMostWoken;
  wanted = wanted < pool.helpers ? wanted : pool.helpers;
  return wanted < free ? wanted : free;
}

// A round: the helpers wanted take the jobs as soon as they are rung; the
// host's thread first does its own work, when it has some, then takes what
// is left, then waits for the jobs still running.
void runRound(Pool& pool, PictParallelJob job, void* context, std::uint32_t count,
              FioHostWork hostWork) {
  if (count == 0) {
    if (hostWork != nullptr) {
      hostWork();
    }
    return;
  }
  pool.job = job;
  pool.context = context;
  pool.finished.store(0);
  pool.busyNs.store(0);
  const std::uint32_t wake = helpersWanted(pool, job, count, hostWork);
  pool.wanted.store(wake);
  const std::uint64_t round = (pool.open.load() >> 32) + 1;
  pool.open.store(round << 32 | std::uint64_t{count} << 16);
  for (std::uint32_t k = 0; k < wake; ++k) {
    if (pool.looking[k].load() == 0) {
      pool.bells[k].ring();
    }
  }
  if (hostWork != nullptr) {
    const std::uint64_t start = nowNs();
    hostWork();
    pool.hostTimes.add(reinterpret_cast<const void*>(hostWork), nowNs() - start);
  }
  takeJobs(pool);
  const std::uint64_t look = fioModule.hostLookNs != 0 ? fioModule.hostLookNs : kHostLookNs;
  const std::uint64_t lookUntil = nowNs() + look;
  while (pool.finished.load() != count) {
    if (nowNs() < lookUntil) {
      relax();
      continue;
    }
    pool.hostAsleep.store(1);
    if (pool.finished.load() == count) {
      // A helper may have seen the flag already and be ringing: the ring
      // is taken either way, so that none is left for the next round.
      if (pool.hostAsleep.exchange(0) == 0) {
        pool.hostBell.wait();
      }
      break;
    }
    pool.hostBell.wait();
  }
  pool.jobTimes.add(reinterpret_cast<const void*>(job), pool.busyNs.load() / count);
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
  // The default starts no more helpers than a round wakes; a count the
  // variable asks for starts them all.
  std::uint32_t helpers = workers > kFioMaxWorkers ? kMaxHelpers : workers - 1;
  if (m.workersAsked == 0 && helpers > kMostWoken) {
    helpers = kMostWoken;
  }
  bool ok = makeBell(pool->hostBell);
  while (ok && pool->helpers < helpers && startHelper(*pool, pool->helpers)) {
    ++pool->helpers;
  }
  if (!ok || pool->helpers != helpers) {
    stopHelpers(*pool);
    closeBell(pool->hostBell);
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
      fioModule.workersAsked = 1;
      return n > static_cast<long>(kFioMaxWorkers) ? kFioMaxWorkers : static_cast<std::uint32_t>(n);
    }
  }
  fioModule.workersAsked = 0;
  const std::uint32_t n = processorsAvailable();
  return n < 1 ? 1u : n > kFioMaxWorkers ? kFioMaxWorkers : n;
}

namespace {

std::int32_t parallel(PictParallelJob job, void* context, std::uint32_t count) {
  FioModule& m = fioModule;
  if (m.pool == nullptr && !startPool(m.workers)) {
    return 0;
  }
  // The caller's host work goes into this round, and into no other.
  const FioHostWork hostWork = m.hostWork;
  m.hostWork = nullptr;
  runRound(*runPool(), job, context, count, hostWork);
  return 1;
}

} // namespace

std::int32_t fioParallel(void*, PictParallelJob job, void* context, std::uint32_t count) {
  return parallel(job, context, count);
}

std::int32_t fioParallelRows(PictParallelJob job, void* context, std::uint32_t count) {
  return parallel(job, context, count);
}

bool fioWorkersAtHand() {
  FioModule& m = fioModule;
  if (m.workers < 2) {
    return false;
  }
  const bool first = m.bandsCounted == 0;
  if (m.bandsCounted++ % kLoadEvery == 0) {
    const std::uint32_t free = helpersTheMachineLeaves();
    m.helpersFree = free < m.workers - 1 ? free : m.workers - 1;
  }
  // A count VEXLOR_THREADS asks for starts its helpers at the first band
  // whatever the machine's load (they are woken when processors come
  // free); the default's start only when the machine leaves processors
  // for them, so that on a busy machine no thread is started or joined.
  return (first && m.workersAsked != 0) || m.helpersFree != 0;
}

void fioRunHostWork() {
  FioModule& m = fioModule;
  const FioHostWork hostWork = m.hostWork;
  m.hostWork = nullptr;
  if (hostWork != nullptr) {
    hostWork();
  }
}

void fioPoolEnd() {
  FioModule& m = fioModule;
  m.hostWork = nullptr;
  if (m.pool == nullptr) {
    return;
  }
  Pool* pool = runPool();
  stopHelpers(*pool);
  closeBell(pool->hostBell);
  pool->~Pool();
  GlobalUnlock(m.poolSlot);
  GlobalFree(m.poolSlot);
  m.poolSlot = 0;
  m.pool = nullptr;
}
