// What the pictconv end-to-end suites (the Linux tool, and pictconv.exe
// under Wine) make their input files from: a whole file read or written as
// bytes, and deterministic test pictures. Header-only, so that the Windows
// suite needs no test library of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/pictconv/raster.h"

namespace pictconv::testfiles {

inline std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path &path, const void *data, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char *>(data), std::streamsize(size));
}

// A new, empty directory for the running test, named for the suite, this
// process and the test, so that suites run side by side do not meet.
inline std::filesystem::path freshTestDir(const std::string &suite) {
#if defined(_WIN32)
  const unsigned long process = GetCurrentProcessId();
#else
  const long process = ::getpid();
#endif
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      (suite + "_" + std::to_string(process) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Removes the test's directory unless the test failed: what a failing test
// left is kept to be looked at.
inline void removeUnlessFailed(const std::filesystem::path &dir) {
  if (!::testing::Test::HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

// A w × h picture: direct colour with many colours, or indexed and bilevel
// over a palette of distinct colours.
inline Raster picture(int bits, int w, int h) {
  Raster r;
  r.width = w;
  r.height = h;
  r.sourceBits = bits;
  r.indexed = bits <= 8;
  if (bits == 1) {
    r.palette = {{255, 255, 255}, {0, 0, 0}};
  } else if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      r.palette.push_back(Rgb{std::uint8_t(i * 37), std::uint8_t(255 - i), std::uint8_t(i * 11)});
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (r.indexed) {
        r.pixels.push_back(std::uint8_t((x * 5 + y * 3 + (x * y) / 7) % int(r.palette.size())));
      } else {
        r.pixels.insert(r.pixels.end(),
                        {std::uint8_t(x * 9 + y), std::uint8_t(y * 13), std::uint8_t(x * y)});
      }
    }
  }
  return r;
}

} // namespace pictconv::testfiles
