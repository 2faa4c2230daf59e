// pictconv.exe end to end: the Windows build of the tool, beside
// vexlor32.dll, started as its own process on files made here, as a user
// runs it. Pixels are compared exactly. What the Windows build does its own
// way (temporary names, replacing an existing file, the stop, file names
// that ignore case, the system's error words) is what these cases watch
// beyond the round trip.
#include <gtest/gtest.h>
#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/mac_containers.h"
#include "support/pictconv_files.h"
#include "tools/pictconv/bmp.h"
#include "tools/pictconv/png_io.h"
#include "tools/pictconv/raster.h"

namespace pictconv {
namespace {
namespace fs = std::filesystem;
using testfiles::picture;
using testfiles::slurp;
using testfiles::spit;

struct Outcome {
  DWORD status = 0xFFFFFFFF;
  std::string out;
  std::string err;
  std::string raw; // standard output byte for byte
};

// One variable of the tool's environment for a run.
struct Env {
  const char *name;
  std::string value;
};

// The console's line ends, as the tool's text-mode output has them, read as
// plain new lines.
std::string lines(std::string text) {
  std::string::size_type at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    text.erase(at, 1);
  }
  return text;
}

std::string besideThisProgram(const char *name) {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  return (fs::path(std::string(buffer, length)).parent_path() / name).string();
}

class PictconvExe : public ::testing::Test {
protected:
  void SetUp() override {
    exe_ = besideThisProgram("pictconv.exe");
    ASSERT_TRUE(fs::exists(exe_)) << exe_;
    ASSERT_TRUE(fs::exists(besideThisProgram("vexlor32.dll")));
    dir_ = fs::temp_directory_path() /
           ("pictconv_exe_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  fs::path at(const std::string &name) const { return dir_ / name; }

  // Runs pictconv.exe with its standard output and error in files and no
  // console input; the variables in env are set for this run only.
  Outcome run(const std::vector<std::string> &args, const std::vector<Env> &env = {},
              const fs::path &input = {}) const {
    const fs::path outPath = dir_.parent_path() / (dir_.filename().string() + ".out");
    const fs::path errPath = dir_.parent_path() / (dir_.filename().string() + ".err");
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    auto create = [&](const fs::path &path) {
      return CreateFileA(path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE out = create(outPath);
    const HANDLE err = create(errPath);
    const HANDLE in = CreateFileA(input.empty() ? "NUL" : input.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Outcome r;
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot make the standard handles of a run";
      return r;
    }
    std::string command = "\"" + exe_ + "\"";
    for (const std::string &arg : args) {
      command += " \"" + arg + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    for (const Env &e : env) {
      SetEnvironmentVariableA(e.name, e.value.c_str());
    }
    const BOOL started = CreateProcessA(exe_.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    const DWORD why = GetLastError();
    for (const Env &e : env) {
      SetEnvironmentVariableA(e.name, nullptr);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
      ADD_FAILURE() << "cannot start " << command << ": error " << why;
      return r;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &r.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    r.raw = slurp(outPath);
    r.out = lines(r.raw);
    r.err = lines(slurp(errPath));
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

  Outcome convert(const fs::path &in, const fs::path &out, const std::vector<Env> &env = {}) const {
    return run({in.string(), out.string()}, env);
  }

  std::vector<std::string> files(const fs::path &dir) const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A BMP of the raster at the given depth: bottom-up as the plug-in reads
  // it in place, or top-down (height negated), which the tool decodes first.
  fs::path writeBmp(const std::string &name, const Raster &raster, Depth depth,
                    bool topDown = false) const {
    std::string error;
    const std::optional<Dib> dib = toDib(raster, depth, error);
    EXPECT_TRUE(dib) << error;
    if (!dib) {
      return at(name);
    }
    std::vector<std::uint8_t> file = bmpHeaders(dib->width, dib->height, dib->bitsPerPixel,
                                                dib->palette, raster.xDpi, raster.yDpi);
    if (!topDown) {
      file.insert(file.end(), dib->bits.begin(), dib->bits.end());
    } else {
      const std::int32_t negative = -dib->height;
      std::memcpy(file.data() + 22, &negative, sizeof negative);
      const auto stride = std::ptrdiff_t(dib->stride);
      for (int row = dib->height - 1; row >= 0; --row) {
        file.insert(file.end(), dib->bits.begin() + row * stride,
                    dib->bits.begin() + (row + 1) * stride);
      }
    }
    spit(at(name), file.data(), file.size());
    return at(name);
  }

  // A BMP file as pictconv's own reader decodes it; bits gets its depth.
  Raster decoded(const fs::path &path, int *bits = nullptr) const {
    const std::string s = slurp(path);
    const std::vector<std::uint8_t> bytes(s.begin(), s.end());
    std::string error;
    const std::optional<BmpInfo> info = parseBmp(bytes, bytes.size(), error);
    EXPECT_TRUE(info) << path << ": " << error;
    if (!info) {
      return Raster{};
    }
    if (bits != nullptr) {
      *bits = info->bitsPerPixel;
    }
    std::optional<Raster> r = decodeBmp(*info, bytes, Rgb{255, 255, 255}, error);
    EXPECT_TRUE(r) << path << ": " << error;
    return r ? *r : Raster{};
  }

  std::string exe_;
  fs::path dir_;
};

TEST_F(PictconvExe, EachKindGoesFromBmpToPictAndBackExactly) {
  const struct {
    int bits;
    Depth depth;
    const char *kind;
  } kinds[] = {
      {1, Depth::bilevel, "bilevel"},
      {8, Depth::indexed, "indexed"},
      {24, Depth::direct, "direct colour"},
  };
  for (const auto &k : kinds) {
    // 37 pixels wide: every depth's rows carry padding.
    Raster source = picture(k.bits, 37, 21);
    source.xDpi = 300;
    source.yDpi = 150;
    // Saved through fioSaveDIBImg from the file, or from memory after the
    // tool turned the rows round.
    for (const bool topDown : {false, true}) {
      const std::string stem = std::to_string(k.bits) + (topDown ? "_topdown" : "_bottomup");
      SCOPED_TRACE(stem);
      const fs::path bmp = writeBmp(stem + ".bmp", source, k.depth, topDown);
      const fs::path pict = at(stem + ".pct");
      Outcome r = convert(bmp, pict);
      ASSERT_EQ(r.status, 0u) << r.err;

      r = run({"info", pict.string()});
      EXPECT_EQ(r.status, 0u) << r.err;
      EXPECT_EQ(r.out.rfind(pict.string() + ": PICT " + k.kind + ", 37 x 21, " +
                                std::to_string(k.bits) + (k.bits == 1 ? " bit" : " bits") +
                                " per pixel, 300 x 150 dpi",
                            0),
                0u)
          << r.out;

      const fs::path back = at(stem + "_back.bmp");
      r = convert(pict, back);
      ASSERT_EQ(r.status, 0u) << r.err;
      int bits = 0;
      const Raster got = decoded(back, &bits);
      EXPECT_EQ(bits, k.bits);
      EXPECT_EQ(firstDifference(source, got), "");
      EXPECT_EQ(got.xDpi, 300);
      EXPECT_EQ(got.yDpi, 150);
    }
  }
}

TEST_F(PictconvExe, InfoReportsEachFileAndFailsForBadOnes) {
  const fs::path pict = at("a.pct");
  ASSERT_EQ(convert(writeBmp("a.bmp", picture(8, 9, 5), Depth::indexed), pict).status, 0u);
  spit(at("junk.pct"), "this is no picture at all, not even close to one", 48);

  const Outcome r = run({"info", at("junk.pct").string(), pict.string(), at("none.pct").string()});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.out, pict.string() +
                       ": PICT indexed, 9 x 5, 8 bits per pixel, 72 x 72 dpi, row stride 12, "
                       "palette 256 entries\n");
  EXPECT_NE(r.err.find("junk.pct: input: a text file, not a picture; pictconv reads PICT, BMP, "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("none.pct: input: cannot open"), std::string::npos) << r.err;
}

TEST_F(PictconvExe, StopsLeaveNothingAndFinishedFilesReplaceTheTarget) {
  const Raster source = picture(24, 40, 40);
  const fs::path bmp = writeBmp("big.bmp", source, Depth::direct);
  ASSERT_EQ(convert(bmp, at("big.pct")).status, 0u);
  spit(at("keep.bmp"), "keep", 4);
  spit(at("keep.pct"), "keep", 4);
  const std::vector<std::string> before = files(dir_);

  // Ctrl-C at row 8 of a read into a BMP and of a save from one.
  const std::vector<Env> stop = {{"PICTCONV_TEST_INTERRUPT_ROW", "8"}};
  Outcome r = convert(at("big.pct"), at("keep.bmp"), stop);
  EXPECT_EQ(r.status, 130u) << r.err;
  EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_EQ(slurp(at("keep.bmp")), "keep");
  r = convert(bmp, at("keep.pct"), stop);
  EXPECT_EQ(r.status, 130u) << r.err;
  EXPECT_EQ(slurp(at("keep.pct")), "keep");
  r = convert(at("big.pct"), at("new.bmp"), stop);
  EXPECT_EQ(r.status, 130u) << r.err;
  EXPECT_EQ(files(dir_), before); // no output, no temporary file left behind

  // Finished, the temporary file takes the place of the existing one.
  r = convert(at("big.pct"), at("keep.bmp"));
  ASSERT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(firstDifference(source, decoded(at("keep.bmp"))), "");
  r = convert(at("keep.bmp"), at("keep.pct"));
  ASSERT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(slurp(at("keep.pct")), slurp(at("big.pct")));
  EXPECT_EQ(files(dir_), before);
}

TEST_F(PictconvExe, PictWithoutPreambleIsReadThroughATemporaryCopy) {
  const Raster source = picture(8, 23, 9);
  ASSERT_EQ(convert(writeBmp("a.bmp", source, Depth::indexed), at("a.pct")).status, 0u);
  const std::string whole = slurp(at("a.pct"));
  ASSERT_GT(whole.size(), 512u);
  spit(at("bare.pct"), whole.data() + 512, whole.size() - 512);
  // The copy behind a preamble goes to the temporary directory: this one.
  const fs::path temp = at("temp");
  fs::create_directories(temp);
  const std::vector<Env> env = {{"TMP", temp.string()}, {"TEMP", temp.string()}};

  Outcome r = run({"info", at("bare.pct").string()}, env);
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_NE(r.out.find("PICT indexed, 23 x 9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", no preamble"), std::string::npos) << r.out;
  r = convert(at("bare.pct"), at("bare.bmp"), env);
  ASSERT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(firstDifference(source, decoded(at("bare.bmp"))), "");
  EXPECT_EQ(files(temp), std::vector<std::string>{});
}

TEST_F(PictconvExe, OutputNamesDifferingOnlyInCaseAreOneFile) {
  fs::create_directories(at("one"));
  fs::create_directories(at("two"));
  const Raster first = picture(24, 6, 4);
  ASSERT_EQ(convert(writeBmp("first.bmp", first, Depth::direct), at("one/Photo.pct")).status, 0u);
  ASSERT_EQ(convert(writeBmp("second.bmp", picture(1, 5, 5), Depth::bilevel), at("two/photo.pct"))
                .status,
            0u);

  // The batch refuses before it writes anything: the second picture would
  // replace the first, or be lost.
  const Outcome r = run({"--to", "bmp", "-o", at("out").string(), at("one/Photo.pct").string(),
                         at("two/photo.pct").string()});
  EXPECT_EQ(r.status, 2u);
  EXPECT_NE(r.err.find(at("one/Photo.pct").string() + " and " + at("two/photo.pct").string() +
                       " would both become "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was converted"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("out")));
}

TEST_F(PictconvExe, DemoMakesEachKindAndChecksIt) {
  const Outcome r = run({"demo", at("demo").string()});
  ASSERT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  std::string::size_type from = 0;
  int matched = 0;
  while ((from = r.out.find(": pixels match\n", from)) != std::string::npos) {
    ++matched, ++from;
  }
  EXPECT_EQ(matched, 3) << r.out;
  for (const std::string name : {"chart", "palette", "bilevel"}) {
    EXPECT_TRUE(fs::exists(at("demo/" + name + ".pct"))) << name;
    EXPECT_TRUE(fs::exists(at("demo/" + name + ".bmp"))) << name;
    EXPECT_EQ(fs::exists(at("demo/" + name + ".png")), pngSupported()) << name;
  }
}

// The DLL's version resource read back here through the version API: the
// fixed file version as dotted numbers (the fourth left out when 0, as the
// project writes its version) and the FileVersion text.
struct ResourceVersion {
  std::string numbers;
  std::string fileVersion;
};

ResourceVersion resourceVersion(const std::string &dll) {
  ResourceVersion r;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(dll.c_str(), &ignored);
  std::vector<char> info(size);
  if (size == 0 || GetFileVersionInfoA(dll.c_str(), 0, size, info.data()) == 0) {
    return r;
  }
  void *value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", &value, &length) != 0 &&
      length == sizeof(VS_FIXEDFILEINFO)) {
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    r.numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                std::to_string(HIWORD(fixed->dwFileVersionLS));
    if (LOWORD(fixed->dwFileVersionLS) != 0) {
      r.numbers += "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
  }
  if (VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\FileVersion", &value, &length) !=
          0 &&
      length > 0) {
    r.fileVersion = static_cast<const char *>(value);
  }
  return r;
}

TEST_F(PictconvExe, VersionIsTheOneInTheDllsResource) {
  const std::string dll = besideThisProgram("vexlor32.dll");
  const ResourceVersion resource = resourceVersion(dll);
  ASSERT_FALSE(resource.numbers.empty()) << dll << " has no fixed file version";
  ASSERT_FALSE(resource.fileVersion.empty()) << dll << " has no FileVersion text";

  const Outcome r = run({"--version"});
  ASSERT_EQ(r.status, 0u) << r.err;
  std::istringstream text(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(text, line);) {
    got.push_back(line);
  }
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_EQ(got[0], "pictconv " + resource.numbers);
  const std::string loaded = "plug-in: ";
  ASSERT_EQ(got[1].rfind(loaded, 0), 0u) << got[1];
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(got[1].substr(loaded.size()), dll, ec)) << got[1];
  EXPECT_EQ(got[2], "plug-in FileVersion: " + resource.fileVersion);
  EXPECT_EQ(got[3].rfind(pngSupported() ? "libpng: 1." : "libpng: none", 0), 0u) << got[3];

  // The plug-in named with --plugin is the one reported, and one that cannot
  // be loaded fails the run.
  const Outcome named = run({"--plugin", dll, "--version"});
  EXPECT_EQ(named.status, 0u) << named.err;
  EXPECT_EQ(named.out, r.out);
  const Outcome missing = run({"--plugin", at("nowhere.dll").string(), "--version"});
  EXPECT_EQ(missing.status, 1u);
  EXPECT_NE(missing.err.find("cannot load plug-in"), std::string::npos) << missing.err;
}

TEST_F(PictconvExe, BatchesOnSeveralWorkersAndStandardStreams) {
  // Every worker past the first loads its own copy of the DLL from the
  // temporary directory; none is left there afterwards.
  const fs::path tmp = at("tmp");
  fs::create_directories(tmp);
  const std::vector<Env> env = {{"TMP", tmp.string()}, {"TEMP", tmp.string()}};
  std::vector<std::string> args = {"-j", "3", "--to", "pct", "-o", at("out").string()};
  for (int i = 0; i < 6; ++i) {
    args.push_back(writeBmp("in" + std::to_string(i) + ".bmp", picture(24, 10 + i, 6),
                            Depth::direct)
                       .string());
  }
  spit(at("bad.bmp"), "BMnothing", 9);
  args.push_back(at("bad.bmp").string());
  Outcome r = run(args, env);
  EXPECT_EQ(r.status, 1u) << r.err;
  EXPECT_NE(r.err.find("bad.bmp: header:"), std::string::npos) << r.err;
  for (int i = 0; i < 6; ++i) {
    const fs::path pct = at("out/in" + std::to_string(i) + ".pct");
    ASSERT_EQ(convert(pct, at("back.bmp")).status, 0u);
    EXPECT_EQ(firstDifference(picture(24, 10 + i, 6), decoded(at("back.bmp"))), "") << i;
  }
  EXPECT_TRUE(fs::is_empty(tmp));

  // Standard input spooled, standard output written in binary mode.
  r = run({"-", "-"}, env, at("out/in2.pct"));
  ASSERT_EQ(r.status, 0u) << r.err;
  spit(at("piped.bmp"), r.raw.data(), r.raw.size());
  EXPECT_EQ(firstDifference(picture(24, 12, 6), decoded(at("piped.bmp"))), "");
  EXPECT_TRUE(fs::is_empty(tmp));
}

TEST_F(PictconvExe, UsageErrorsAndAMissingPlugin) {
  Outcome r = run({});
  EXPECT_EQ(r.status, 2u);
  EXPECT_NE(r.err.find("pictconv --help"), std::string::npos) << r.err;
  r = run({"a.pct", "b.gif"});
  EXPECT_EQ(r.status, 2u) << r.err;

  const fs::path bmp = writeBmp("a.bmp", picture(8, 4, 4), Depth::indexed);
  const std::string nowhere = at("nowhere.dll").string();
  r = run({"--plugin", nowhere, bmp.string(), at("a.pct").string()});
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.err.find("cannot load plug-in " + nowhere), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("a.pct")));
}

// PICT resources in a resource fork, an AppleDouble file and BinHex text,
// each a PNG of its own named by its ID, read back with the pixels they
// were made from; the copies taken out for the DLL go from the temporary
// folder.
TEST_F(PictconvExe, ContainersGiveEachPictResourceAsPng) {
  const Raster direct = picture(24, 19, 7);
  const Raster indexed = picture(8, 11, 5);
  ASSERT_EQ(convert(writeBmp("d.bmp", direct, Depth::direct), at("d.pct")).status, 0u);
  ASSERT_EQ(convert(writeBmp("i.bmp", indexed, Depth::indexed), at("i.pct")).status, 0u);
  auto resource = [&](const char *name) {
    const std::string whole = slurp(at(name));
    return vexlor_test::mac::Bytes(whole.begin() + 512, whole.end());
  };
  const vexlor_test::mac::Bytes fork = vexlor_test::mac::resourceFork(
      {{"PICT", 128, "", resource("d.pct")}, {"PICT", 1000, "Splash", resource("i.pct")}});
  fs::create_directories(at("in/__MACOSX"));
  spit(at("in/Archive.rsrc"), fork.data(), fork.size());
  const vexlor_test::mac::Bytes dbl = vexlor_test::mac::appleFile(false, {}, fork);
  spit(at("in/__MACOSX/._Photo.pct"), dbl.data(), dbl.size());
  const std::string hqx = vexlor_test::mac::binHex("Hex", {}, fork);
  spit(at("in/Hex.hqx"), hqx.data(), hqx.size());

  const fs::path temp = at("temp");
  fs::create_directories(temp);
  const std::vector<Env> env = {{"TMP", temp.string()}, {"TEMP", temp.string()}};
  const Outcome r = run({"-q", "--to", "png", "-r", "-o", at("out").string(), at("in").string()}, env);
  ASSERT_EQ(r.status, 0u) << r.err;
  for (const std::string stem : {"Archive", "Hex", "__MACOSX/Photo"}) {
    for (const auto &[suffix, want] :
         {std::pair{".PICT-128.png", &direct}, std::pair{".PICT-1000-Splash.png", &indexed}}) {
      const fs::path png = at("out/" + stem + suffix);
      PngInfo info;
      std::string error;
      const std::optional<Raster> got = readPng(png.string(), info, false, error);
      ASSERT_TRUE(got) << png << ": " << error;
      EXPECT_EQ(firstDifference(*want, *got), "") << png;
    }
  }
  EXPECT_EQ(files(temp), std::vector<std::string>{});
  const Outcome info = run({"info", at("in/Hex.hqx").string()});
  EXPECT_EQ(info.status, 0u) << info.err;
  EXPECT_NE(info.out.find("a BinHex 4.0 file, 2 PICT resources"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("PICT 1000 \"Splash\": "), std::string::npos) << info.out;
}

// Failures are told in words, as on Linux: no Windows error numbers.
TEST_F(PictconvExe, FailuresAreToldInWords) {
  const fs::path bmp = writeBmp("a.bmp", picture(24, 30, 30), Depth::direct);
  Outcome r = convert(bmp, at("nodir/a.pct"));
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.err.find("cannot create a temporary file in " + at("nodir").string() +
                       ": No such file or directory"),
            std::string::npos)
      << r.err;
  spit(at("afile"), "x", 1);
  r = run({"--to", "pct", "-o", at("afile").string(), bmp.string()});
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.err.find("output: not a directory: a file of that name is there"), std::string::npos)
      << r.err;

  ASSERT_EQ(convert(bmp, at("a.pct")).status, 0u);
  // A read-only file is not replaced, as on Linux a file the user may not write.
  spit(at("kept.pct"), "kept", 4);
  SetFileAttributesA(at("kept.pct").string().c_str(), FILE_ATTRIBUTE_READONLY);
  r = convert(bmp, at("kept.pct"));
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.err.find("kept.pct: output: the file there is read-only, so it is not replaced"),
            std::string::npos)
      << r.err;
  SetFileAttributesA(at("kept.pct").string().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(slurp(at("kept.pct")), "kept");
  const std::string whole = slurp(at("a.pct"));
  spit(at("cut.pct"), whole.data(), 1000);
  r = convert(at("cut.pct"), at("cut.png"));
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.err.find("the file ends early, at byte 1000"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(at("cut.png")));
}

} // namespace
} // namespace pictconv
