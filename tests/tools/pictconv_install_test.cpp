// pictconv --version, and where pictconv finds the plug-in: beside itself as
// in the build tree, or by the install layout's relative path (bin/ to
// lib/vexlor/), wherever that tree lies, and nowhere else. Runs copies of
// the built tool in trees laid out here.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pictconv_files.h"
#include "support/scratch_dir.h"
#include "vexlor_version.h"

namespace {
namespace fs = std::filesystem;
using pictconv::testfiles::slurp;

struct Outcome {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

class PictconvInstall : public pictconv::testfiles::ScratchDirTest {
protected:

  // Copies the built file to name under the test's directory.
  fs::path place(const char *built, const std::string &name) const {
    const fs::path to = dir_ / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(built, to, fs::copy_options::overwrite_existing);
    return to;
  }

  // Runs tool with args from the directory cwd; out holds the lines of its
  // standard output.
  Outcome run(const fs::path &tool, const std::string &args, const fs::path &cwd) const {
    const fs::path out = dir_ / "stdout.txt";
    const fs::path err = dir_ / "stderr.txt";
    const std::string command = "cd " + cwd.string() + " && " + tool.string() + " " + args +
                                " >" + out.string() + " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
      r.out.push_back(line);
    }
    r.err = slurp(err);
    return r;
  }
};

TEST_F(PictconvInstall, VersionNamesTheToolThePluginAndLibpng) {
  const fs::path tool = place(PICTCONV_BINARY, "bin/pictconv");
  const fs::path plugin = place(PICTCONV_PLUGIN, "bin/vexlor32.so");
  Outcome r = run(tool, "--version", dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> want = {
      std::string("pictconv ") + VEXLOR_VERSION_TEXT,
      "plug-in: " + plugin.string(),
      std::string("libpng: ") + png_get_libpng_ver(nullptr),
  };
  EXPECT_EQ(r.out, want);

  // A relative --plugin is reported as the absolute path it named.
  r = run(tool, "--plugin ../bin/vexlor32.so --version", dir_ / "bin");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.size(), 3u);
  EXPECT_EQ(r.out[1], "plug-in: " + plugin.string());

  // No plug-in, no report but the tool's own version and why.
  r = run(tool, "--plugin " + (dir_ / "none.so").string() + " --version", dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.err.rfind(std::string("pictconv ") + VEXLOR_VERSION_TEXT + "\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("cannot load plug-in " + (dir_ / "none.so").string()), std::string::npos)
      << r.err;
}

TEST_F(PictconvInstall, PluginIsFoundBesideTheToolOrByTheInstallLayoutOnly) {
  const struct {
    const char *name;
    bool beside;    // prefix/bin/vexlor32.so
    bool installed; // prefix/lib/vexlor/vexlor32.so
    bool viaLink;   // run through a symbolic link in another directory
    const char *loaded; // under prefix; null: none found
  } cases[] = {
      {"beside only", true, false, false, "bin/vexlor32.so"},
      {"beside wins, as in the build tree", true, true, false, "bin/vexlor32.so"},
      {"installed only", false, true, false, "lib/vexlor/vexlor32.so"},
      {"installed, tool started through a link", false, true, true, "lib/vexlor/vexlor32.so"},
      {"neither", false, false, false, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path prefix = dir_ / "prefix";
    fs::remove_all(prefix);
    fs::remove_all(dir_ / "elsewhere");
    const fs::path real = place(PICTCONV_BINARY, "prefix/bin/pictconv");
    if (c.beside) {
      place(PICTCONV_PLUGIN, "prefix/bin/vexlor32.so");
    }
    if (c.installed) {
      place(PICTCONV_PLUGIN, "prefix/lib/vexlor/vexlor32.so");
    }
    // A plug-in in the working directory and beside the link is never taken.
    place(PICTCONV_PLUGIN, "elsewhere/vexlor32.so");
    place(PICTCONV_PLUGIN, "elsewhere/lib/vexlor/vexlor32.so");
    fs::path tool = real;
    if (c.viaLink) {
      tool = dir_ / "elsewhere" / "pictconv";
      fs::create_symlink(real, tool);
    }

    const Outcome r = run(tool, "--version", dir_ / "elsewhere");
    if (c.loaded == nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("no plug-in at " + (prefix / "bin/vexlor32.so").string() + " or " +
                           (prefix / "lib/vexlor/vexlor32.so").string() +
                           "; name the plug-in with --plugin"),
                std::string::npos)
          << r.err;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), 3u);
    EXPECT_EQ(r.out[1], "plug-in: " + (prefix / c.loaded).string());
  }
}

} // namespace
