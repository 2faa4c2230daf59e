// The workers a run lends the codec: a pool started at the first band the
// codec splits and ended with the run, so that no thread outlives a run or
// holds memory after it and nothing runs while the library is only loaded.
// Every callback, read and write stays on the host's thread: the workers
// run only the codec's row jobs and the row moves, which touch neither. A
// round's host work, the file calls its caller has for the host's thread
// meanwhile, is the caller's: the pool only runs it.
#pragma once

#include <cstdint>

#include "codec/codec.h"

// The most workers a run has, the host's thread among them.
inline constexpr std::uint32_t kFioMaxWorkers = 8;
// Pictures with fewer bytes of rows than this stay on the host's thread:
// their bands are too few for starting threads to pay.
inline constexpr std::uint64_t kFioParallelBytes = std::uint64_t{1} << 20;

// The workers of a run that starts now (fioModule.workersAsked tells
// which): VEXLOR_THREADS when it holds a
// number (1 keeps every row on the host's thread, more than kFioMaxWorkers
// gives kFioMaxWorkers), else the processors the process may run on (its
// affinity, and natively its control group's CPU quota), at most
// kFioMaxWorkers.
std::uint32_t fioWorkerCount();

// The codec's parallel hook. The first call of a run starts the pool; 0
// when its memory or threads cannot be had, and the band fails. The host's
// thread does the caller's host work (fioModule.hostWork), if any is set,
// while the helpers take the jobs.
std::int32_t fioParallel(void* block, PictParallelJob job, void* context, std::uint32_t count);

// A round of the plug-in's own jobs (rows moved to or from the host's
// bitmap), with the caller's host work as fioParallel has it.
std::int32_t fioParallelRows(PictParallelJob job, void* context, std::uint32_t count);

// Whether the run's next band is worth splitting: the run has helpers and
// the machine leaves a processor for one of them (natively counted every
// few bands; fioModule.helpersFree keeps how many), or it is the first band
// of a run whose count VEXLOR_THREADS set. On a machine whose every processor is busy the bands are
// coded on the host's thread alone, as with one worker, without the costs
// of splitting them.
bool fioWorkersAtHand();

// Runs the host work still set, if any: the caller's own turn where no
// round came to take it.
void fioRunHostWork();

// The threads the machine runs or has ready to run now beside the calling
// one (natively from the kernel's count; 0 where it is not known).
std::uint32_t fioThreadsRunningElsewhere();

// Ends the run's pool, if one was started: its threads are told to leave and
// waited for, its memory freed.
void fioPoolEnd();
