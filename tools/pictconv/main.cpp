// pictconv: converts and inspects Macintosh PICT pictures through the
// vexlor32 plug-in's exports, as an imaging host does.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "plugin/host/binding.h"
#include "tools/pictconv/convert.h"
#include "tools/pictconv/demo.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/locate.h"
#include "tools/pictconv/progress.h"
#include "tools/pictconv/version.h"

namespace {
namespace fs = std::filesystem;
using namespace pictconv;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char *kUsage =
    "usage: pictconv [options] IN OUT\n"
    "       pictconv [options] --to pct|bmp|png [-o DIR] FILE...\n"
    "       pictconv [options] info FILE...\n"
    "       pictconv [options] demo DIR\n"
    "\n"
    "Converts PICT pictures to BMP or PNG and back through the vexlor32 plug-in.\n"
    "Inputs are recognised by their content, outputs by their extension\n"
    "(.pct or .pict, .bmp, .png). One side of every conversion is PICT.\n"
    "\n"
    "  --depth 1|8|24   kind of the PICT written: bilevel, indexed (256 colours)\n"
    "                   or direct colour; by default it follows the input's depth\n"
    "  --to FORMAT      convert every FILE to FORMAT, into DIR (default: .)\n"
    "  -o DIR           where --to writes\n"
    "  --plugin PATH    the plug-in to load (default: beside pictconv, or the\n"
    "                   installed one in ../lib/vexlor on Linux)\n"
    "  -q, --quiet      no progress bar\n"
    "  -h, --help       this text\n"
    "  --version        versions of pictconv, the plug-in it loads and libpng\n"
    "\n"
    "info prints kind, size, bits per pixel, resolution, row stride and palette\n"
    "size of each file. demo makes a sample picture of each kind, saves it as PICT\n"
    "and reads it back to PNG and BMP, checking the pixels.\n"
    "Exit status: 0 done, 1 a picture could not be converted, 2 usage error,\n"
    "130 stopped by Ctrl-C.\n";

int usageError(const std::string &message) {
  std::fprintf(stderr, "pictconv: %s\n(pictconv --help tells how to use it)\n", message.c_str());
  return kExitUsage;
}

struct Arguments {
  std::optional<Depth> depth;
  std::optional<Format> to;
  std::optional<std::string> outDir;
  std::string plugin;
  bool quiet = false;
  bool help = false;
  bool version = false;
  std::vector<std::string> positional;
};

// Parses the command line; returns an error text for a usage error.
std::optional<std::string> parse(int argc, char **argv, Arguments &args) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      args.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto value = [&](std::string &out) -> bool {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      args.help = true;
    } else if (arg == "--version") {
      args.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      args.quiet = true;
    } else if (arg == "--depth") {
      if (!value(v)) {
        return "--depth needs a value: 1, 8 or 24";
      }
      if (v == "1") {
        args.depth = Depth::bilevel;
      } else if (v == "8") {
        args.depth = Depth::indexed;
      } else if (v == "24") {
        args.depth = Depth::direct;
      } else {
        return "--depth " + v + ": the depth is 1, 8 or 24";
      }
    } else if (arg == "--to") {
      if (!value(v)) {
        return "--to needs a format: pct, bmp or png";
      }
      args.to = formatFromExtension("x." + v);
      if (!args.to) {
        return "--to " + v + ": the format is pct, bmp or png";
      }
    } else if (arg == "-o" || arg == "--output-dir") {
      if (!value(v)) {
        return arg + " needs a directory";
      }
      args.outDir = v;
    } else if (arg == "--plugin") {
      if (!value(v)) {
        return "--plugin needs a path";
      }
      args.plugin = v;
    } else {
      return "unknown option " + arg;
    }
  }
  return std::nullopt;
}

struct Job {
  std::string in;
  std::string out;
  Format format;
};

// Names two outputs of one run would share. Windows file names do not tell
// letter case apart: there Photo.bmp and photo.bmp are one file, and the
// second input would silently replace the first one's output.
std::string outputKey(const std::string &out) {
  std::string key = fs::absolute(out).lexically_normal().string();
#if defined(_WIN32)
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
#endif
  return key;
}

void reportFailure(const Job &job, const Status &status) {
  const std::string &named = status.stage == "output" ? job.out : job.in;
  std::fprintf(stderr, "pictconv: %s: %s: %s\n", named.c_str(), status.stage.c_str(),
               status.message.c_str());
}

int run(int argc, char **argv) {
  Arguments args;
  if (const std::optional<std::string> error = parse(argc, argv, args)) {
    return usageError(*error);
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.version) {
    return printVersion(args.plugin) ? kExitOk : kExitFailed;
  }

  enum class Mode { convert, batch, info, demo } mode = Mode::convert;
  std::vector<std::string> files = args.positional;
  if (!files.empty() && (files[0] == "info" || files[0] == "demo") && !args.to) {
    mode = files[0] == "info" ? Mode::info : Mode::demo;
    files.erase(files.begin());
  } else if (args.to) {
    mode = Mode::batch;
  }

  std::vector<Job> jobs;
  switch (mode) {
  case Mode::info:
    if (files.empty()) {
      return usageError("info needs at least one file");
    }
    if (args.depth || args.outDir) {
      return usageError("info takes no --depth or -o");
    }
    break;
  case Mode::demo:
    if (files.size() != 1) {
      return usageError("demo needs one directory");
    }
    if (args.depth || args.outDir) {
      return usageError("demo takes no --depth or -o");
    }
    break;
  case Mode::batch: {
    if (files.empty()) {
      return usageError("--to needs at least one file");
    }
    if (args.depth && *args.to != Format::pict) {
      return usageError("--depth applies only to conversions to PICT");
    }
    const std::string dir = args.outDir.value_or(".");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
      std::fprintf(stderr, "pictconv: %s: output: not a directory that can be written to\n",
                   dir.c_str());
      return kExitFailed;
    }
    for (const std::string &in : files) {
      const std::string stem = fs::path(in).stem().string();
      jobs.push_back(
          Job{in, (fs::path(dir) / (stem + "." + extensionFor(*args.to))).string(), *args.to});
    }
    break;
  }
  case Mode::convert: {
    if (args.outDir) {
      return usageError("-o goes with --to");
    }
    if (files.size() != 2) {
      return usageError(files.size() < 2 ? "an input and an output are needed"
                                         : "too many files; use --to to convert several");
    }
    const std::optional<Format> format = formatFromExtension(files[1]);
    if (!format) {
      return usageError("cannot tell the format of " + files[1] +
                        " from its extension (.pct, .bmp or .png)");
    }
    if (args.depth && *format != Format::pict) {
      return usageError("--depth applies only to conversions to PICT");
    }
    jobs.push_back(Job{files[0], files[1], *format});
    break;
  }
  }

  vexlor::FioExports fio;
  std::string pluginPath;
  std::string error;
  if (!openPlugin(args.plugin, fio, pluginPath, error)) {
    std::fprintf(stderr, "pictconv: %s\n", error.c_str());
    return kExitFailed;
  }

  installInterruptHandler();
  const bool showProgress = !args.quiet && stderrIsTerminal();
  int status = kExitOk;

  if (mode == Mode::demo) {
    status = runDemo(fio, files[0], showProgress);
  } else if (mode == Mode::info) {
    for (const std::string &file : files) {
      std::string line;
      const Status described = describeFile(fio, file, line);
      if (described.good()) {
        std::printf("%s: %s\n", file.c_str(), line.c_str());
      } else {
        std::fprintf(stderr, "pictconv: %s: %s: %s\n", file.c_str(), described.stage.c_str(),
                     described.message.c_str());
        status = kExitFailed;
      }
      std::fflush(stdout);
      if (interrupted()) {
        status = kExitStopped;
        break;
      }
    }
  } else {
    const ConvertOptions options{args.depth, showProgress};
    std::set<std::string> written;
    for (const Job &job : jobs) {
      Status done;
      if (!written.insert(outputKey(job.out)).second) {
        done = Status::failure("output", "already written from another input of this run");
      } else {
        done = convertFile(fio, job.in, job.out, job.format, options);
      }
      if (done.code == Status::stopped || interrupted()) {
        std::fprintf(stderr, "pictconv: %s: stopped; %s was not written\n", job.in.c_str(),
                     job.out.c_str());
        status = kExitStopped;
        break;
      }
      if (!done.good()) {
        reportFailure(job, done);
        status = kExitFailed;
      }
    }
  }
  if (interrupted()) {
    status = kExitStopped;
  }
  vexlor::unloadPlugin(fio);
  return status;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "pictconv: out of memory\n");
    return kExitFailed;
  }
}
