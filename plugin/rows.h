// Rows moved between the codec's line buffer and the host's bitmap (its
// memory block, or the run buffer of its file), split among the run's
// workers when a stretch is long enough to pay. The moves touch neither a
// file nor a callback: the row sink and source gather a stretch between two
// of those and move it whole.
#pragma once

#include <cstdint>

enum class FioRowForm : std::uint8_t {
  copy,  // `copied` bytes as they are
  join,  // red, green and blue planes of `width` pixels to blue-green-red
         // triplets, `copied` bytes of them
  split, // blue-green-red triplets to red, green and blue planes
};

// A stretch of rows: row i is read at from + i * fromStep and written at
// to + i * toStep; a copied or joined row is followed by zeros up to `fill`
// bytes. rowBytes is a planar row's length (the planes' stride). Source and
// destination rows never overlap.
struct FioRowMove {
  const std::uint8_t* from = nullptr;
  std::int64_t fromStep = 0;
  std::uint8_t* to = nullptr;
  std::int64_t toStep = 0;
  std::uint32_t rows = 0;
  FioRowForm form = FioRowForm::copy;
  std::uint32_t width = 0;
  std::uint32_t rowBytes = 0;
  std::uint32_t copied = 0;
  std::uint32_t fill = 0;
};

// Moves the stretch's rows and empties it. Split among the workers only in
// a run that has them (fioModule.rowsParallel) and for a stretch of at
// least two jobs' worth of bytes; false when the workers were wanted and
// could not be had, nothing being moved then.
bool fioMoveRows(FioRowMove& move);
