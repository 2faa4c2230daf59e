/*
 * Moves a stretch of rows on the calling thread or as jobs for the workers; both ways end in
 * moveRun, which places each row by its index alone, so jobs share no running position.
 */
#include "plugin/rows.h"

#include <algorithm>
#include <cstring>

#include "codec/parallel_rows.h"
#include "plugin/module.h"
#include "plugin/pool.h"
#include "pixel/planes.h"

namespace {

// Below this a job is too short for a worker's wake to pay: a few tens of
// microseconds of copying.
constexpr std::uint64_t kLeastJobBytes = 0x8000;

void moveRow(const FioRowMove& move, const std::uint8_t* from, std::uint8_t* to) {
  if (move.form == FioRowForm::split) {
    // A split row gets no zero fill: copied and fill play no part here.
    pictSplitPlanes(from, to, nullptr, move.width, move.rowBytes, 1, 1);
    return;
  }
  if (move.form == FioRowForm::join) {
    pictJoinPlanes(from, to, nullptr, move.width, move.rowBytes, 1, 1);
  } else {
    std::memcpy(to, from, move.copied);
  }
  // fill must not be below copied, or the unsigned difference wraps.
  std::memset(to + move.copied, 0, move.fill - move.copied);
}

void moveRun(const FioRowMove& move, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t i = first; i < last; ++i) {
    // The steps are signed, so a negative fromStep walks a bottom-up bitmap.
    moveRow(move, move.from + move.fromStep * i, move.to + move.toStep * i);
  }
}

struct MoveJobs {
  const FioRowMove* move;
  std::uint32_t jobs;
};

void moveJob(void* context, std::uint32_t index) {
  const auto& all = *static_cast<const MoveJobs*>(context);
  const std::uint32_t rows = all.move->rows;
  moveRun(*all.move, codec::jobFirstRow(rows, all.jobs, index),
          codec::jobFirstRow(rows, all.jobs, index + 1));
}

} // namespace

bool fioMoveRows(FioRowMove& move) {
  const FioModule& m = fioModule;
  const std::uint32_t rows = move.rows;
  if (rows == 0) {
    return true;
  }
  move.rows = 0;
  const std::uint64_t rowBytes = std::max(move.rowBytes, move.fill);
  // 100 rows of 960 bytes make 96000 bytes and 2 jobs; 60 rows make 1, which stays on this thread.
  const std::uint64_t fit = std::uint64_t{rows} * rowBytes / kLeastJobBytes;
  const auto jobs = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({fit, rows, m.workers, kFioMaxWorkers}));
  // The caller's count is already zero, even if the workers fail, so the copy gets it back.
  FioRowMove whole = move;
  whole.rows = rows;
  if (m.rowsParallel == 0 || jobs < 2) {
    moveRun(whole, 0, rows);
    return true;
  }
  MoveJobs all{&whole, jobs};
  return fioParallelRows(moveJob, &all, jobs) != 0;
}
