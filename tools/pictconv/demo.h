// pictconv demo DIR: built-in sample pictures of the three kinds, saved as
// PICT through the plug-in, read back to PNG and BMP, and checked pixel by
// pixel against what was drawn.
#pragma once

#include <string>
#include <vector>

#include "plugin/host/binding.h"
#include "tools/pictconv/raster.h"

namespace pictconv {

struct DemoSample {
  std::string name;  // file stem
  std::string title; // what the line calls it
  Depth depth;
  Raster raster;
};

// A colour chart (direct colour), a 256-colour palette picture (indexed) and
// a bilevel pattern.
std::vector<DemoSample> demoSamples();

// Runs the demo into dir (created if missing); prints one line per picture.
// Returns the tool's exit status.
int runDemo(const vexlor::FioExports &fio, const std::string &dir, bool showProgress);

} // namespace pictconv
