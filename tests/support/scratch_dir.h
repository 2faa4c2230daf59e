// A fresh directory for each test of the pictconv suites on Linux, named
// for the suite, the process and the test, kept when the test fails so that
// its files can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/pictconv_files.h"

namespace pictconv::testfiles {

class ScratchDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = freshTestDir(std::string("pictconv_") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
  }
  void TearDown() override { removeUnlessFailed(dir_); }

  std::filesystem::path dir_;
};

} // namespace pictconv::testfiles
