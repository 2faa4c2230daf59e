// pictconv: converts and inspects Macintosh PICT pictures through the
// vexlor32 plug-in's exports, as an imaging host does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "plugin/host/binding.h"
#include "tools/pictconv/batch.h"
#include "tools/pictconv/colour.h"
#include "tools/pictconv/convert.h"
#include "tools/pictconv/demo.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/locate.h"
#include "tools/pictconv/mac_inputs.h"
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
    "       pictconv [options] --to pct|bmp|png|pbm|pgm|ppm [-o DIR] [-r] FILE|DIR...\n"
    "       pictconv [options] info FILE...\n"
    "       pictconv [options] demo DIR\n"
    "\n"
    "Converts PICT pictures to BMP, PNG or netpbm and back through the vexlor32\n"
    "plug-in. Inputs (BMP, PNG, PBM/PGM/PPM, PICT, and PICTs in Mac resource\n"
    "forks, AppleSingle/AppleDouble, MacBinary and BinHex files) are recognised by\n"
    "their content, outputs by their extension (.pct or .pict, .bmp, .png, .pbm,\n"
    ".pgm, .ppm). One side of every conversion is PICT. IN - reads standard input;\n"
    "OUT - writes standard output, as --to says (IN - OUT with --to), else BMP\n"
    "from PICT and PICT from the rest. With --to, each PICT of a container becomes\n"
    "a file of its own: NAME.PICT-128.png, NAME.PICT-1000-Splash.png.\n"
    "\n"
    "  --depth 1|8|24   kind of the PICT written: bilevel, indexed (256 colours)\n"
    "                   or direct colour; by default it follows the input's depth\n"
    "  --background COLOR  what transparent pixels (PNG alpha or tRNS, BMP alpha\n"
    "                   masks) are laid over: #rrggbb or black, silver, gray, white,\n"
    "                   maroon, red, purple, fuchsia, green, lime, olive, yellow,\n"
    "                   navy, blue, teal, aqua (default: white)\n"
    "  --to FORMAT      convert every FILE to FORMAT, into DIR (default: .)\n"
    "  -o DIR           where --to writes\n"
    "  -r, --recursive  with --to, take the pictures in the folders' subfolders too\n"
    "                   (written to the same subfolders of DIR)\n"
    "  -j N, --jobs N   convert N files at once (default: one per processor)\n"
    "  --plugin PATH    the plug-in to load (default: beside pictconv, or the\n"
    "                   installed one in ../lib/vexlor on Linux)\n"
    "  -q, --quiet      no progress bar\n"
    "  -h, --help       this text\n"
    "  --version        versions of pictconv, the plug-in it loads and libpng\n"
    "\n"
    "info prints kind, size, bits per pixel, resolution, row stride and palette\n"
    "size of each file, and of each PICT in a container (with its ID, name, size\n"
    "and frame). demo makes a sample picture of each kind, saves it as PICT and\n"
    "reads it back to PNG and BMP, checking the pixels. An existing output is\n"
    "replaced, keeping its permissions; a symbolic link is written through.\n"
    "Exit status: 0 done, 1 a picture could not be converted, 2 usage error,\n"
    "130 stopped by Ctrl-C.\n";

// A file given on the command line, or one found in a folder given there;
// subfolder is where below that folder it was found (its outputs go to the
// same place below -o's folder).
struct BatchInput {
  std::string path;
  fs::path subfolder;
  bool inFolder = false;
};

// The inputs of --to: files as given, and the pictures --to takes from the
// folders given, in the order of their names (with -r, from their
// subfolders too).
std::vector<BatchInput> batchInputs(const std::vector<std::string> &given, Format to,
                                    bool recursive) {
  std::vector<BatchInput> inputs;
  const InputKind wanted = to == Format::pict ? InputKind::otherPicture : InputKind::pict;
  for (const std::string &path : given) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      inputs.push_back(BatchInput{path, {}, false});
      continue;
    }
    std::vector<fs::path> found;
    auto take = [&](const fs::directory_entry &entry) {
      std::error_code typeError;
      if (entry.is_regular_file(typeError) && inputKind(entry.path().string()) == wanted) {
        found.push_back(entry.path());
      }
    };
    const auto options = fs::directory_options::skip_permission_denied;
    if (recursive) {
      for (const auto &entry : fs::recursive_directory_iterator(path, options, ec)) {
        take(entry);
      }
    } else {
      for (const auto &entry : fs::directory_iterator(path, options, ec)) {
        take(entry);
      }
    }
    std::sort(found.begin(), found.end());
    for (const fs::path &file : found) {
      fs::path below = file.parent_path().lexically_relative(fs::path(path));
      inputs.push_back(BatchInput{file.string(), below == "." ? fs::path() : below, true});
    }
  }
  return inputs;
}

// The info lines of a container: what it is, then one line for each
// picture in it. False when any picture could not be described.
bool describeContainer(const vexlor::FioExports &fio, const std::string &name,
                       const OpenedContainer &opened) {
  std::printf("%s: %s\n", name.c_str(), containerSummary(opened).c_str());
  bool all = true;
  for (const auto &picture : opened.pictures) {
    std::string line;
    const Status described = picture->refusal.empty()
                                 ? describeFile(fio, picture->file.path(), line)
                                 : Status::failure("header", picture->refusal);
    const int *f = picture->frame;
    const std::string about = picture->label + ": " + std::to_string(picture->bytes) +
                              " bytes, frame (" + std::to_string(f[1]) + ", " +
                              std::to_string(f[0]) + ")-(" + std::to_string(f[3]) + ", " +
                              std::to_string(f[2]) + ")";
    if (described.good()) {
      std::printf("%s: %s: %s\n", name.c_str(), about.c_str(), line.c_str());
    } else {
      std::fprintf(stderr, "pictconv: %s: %s: %s: %s\n", name.c_str(), about.c_str(),
                   described.stage.c_str(), described.message.c_str());
      all = false;
    }
    std::fflush(stdout);
  }
  return all;
}

int usageError(const std::string &message) {
  std::fprintf(stderr, "pictconv: %s\n(pictconv --help tells how to use it)\n", message.c_str());
  return kExitUsage;
}

struct Arguments {
  std::optional<Depth> depth;
  std::optional<Format> to;
  std::optional<std::string> outDir;
  std::optional<int> workers;
  Rgb background{255, 255, 255};
  std::string plugin;
  bool quiet = false;
  bool recursive = false;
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
    } else if (arg.size() > 2 && arg.rfind("-j", 0) == 0) {
      inlineValue = arg.substr(2); // -j4
      arg = "-j";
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
    } else if (arg == "-r" || arg == "--recursive") {
      args.recursive = true;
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
        return "--to needs a format: pct, bmp, png, pbm, pgm or ppm";
      }
      args.to = formatFromExtension("x." + v);
      if (!args.to) {
        return "--to " + v + ": the format is pct, bmp, png, pbm, pgm or ppm";
      }
    } else if (arg == "-j" || arg == "--jobs") {
      if (!value(v)) {
        return arg + " needs a number of files to convert at once";
      }
      char *end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 256) {
        return arg + " " + v + ": the number is 1 to 256";
      }
      args.workers = int(n);
    } else if (arg == "--background") {
      if (!value(v)) {
        return "--background needs a colour";
      }
      const std::optional<Rgb> colour = parseColour(v);
      if (!colour) {
        return "--background " + v + ": the colour is #rrggbb or one of the sixteen names";
      }
      args.background = *colour;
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
  } else if (args.to && !(files.size() == 2 && isStandardStream(files[1]))) {
    mode = Mode::batch; // --to with IN - is one conversion to standard output
  }
  if (mode == Mode::info && std::count_if(files.begin(), files.end(), isStandardStream) > 1) {
    return usageError("standard input can be read only once");
  }
  if (args.workers && mode != Mode::batch) {
    return usageError("-j goes with --to");
  }
  if (args.recursive && mode != Mode::batch) {
    return usageError("-r goes with --to");
  }

  // Standard input is read into a temporary file first: the readers and the
  // plug-in seek in what they read. The file goes on every way out.
  TempFile spool;
  auto spoolIfNamed = [&](std::string &file) -> int {
    if (!isStandardStream(file)) {
      return kExitOk;
    }
    std::string error;
    installInterruptHandler();
    if (!spoolStandardInput(spool, error)) {
      if (error.empty()) {
        std::fprintf(stderr, "pictconv: standard input: stopped\n");
        return kExitStopped;
      }
      std::fprintf(stderr, "pictconv: standard input: input: %s\n", error.c_str());
      return kExitFailed;
    }
    file = spool.path();
    return kExitOk;
  };

  std::vector<Job> jobs;
  std::vector<std::string> names = files; // as messages name them
  // The containers among the inputs, whose pictures the jobs read from
  // temporary files until the end.
  std::vector<std::unique_ptr<OpenedContainer>> containers;
  int unpackStatus = kExitOk;
  switch (mode) {
  case Mode::info:
    if (files.empty()) {
      return usageError("info needs at least one file");
    }
    if (args.depth || args.outDir) {
      return usageError("info takes no --depth or -o");
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      names[i] = displayName(files[i], false);
      if (const int status = spoolIfNamed(files[i]); status != kExitOk) {
        return status;
      }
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
    if (std::any_of(files.begin(), files.end(), isStandardStream)) {
      return usageError("- reads standard input in the IN OUT form only (IN - OUT)");
    }
    if (args.depth && *args.to != Format::pict) {
      return usageError("--depth applies only to conversions to PICT");
    }
    const std::string dir = args.outDir.value_or(".");
    const std::string extension = std::string(".") + extensionFor(*args.to);
    for (const BatchInput &input : batchInputs(files, *args.to, args.recursive)) {
      const fs::path outDir = fs::path(dir) / input.subfolder;
      auto opened = std::make_unique<OpenedContainer>();
      const ContainerCheck check = openContainer(input.path, *opened);
      if (!check.isContainer) {
        const std::string stem = fs::path(input.path).stem().string();
        jobs.push_back(
            Job{input.path, (outDir / (stem + extension)).string(), *args.to, input.path});
        continue;
      }
      // A folder's Mac files without pictures (the "._" files macOS writes
      // for any file with a label or a comment) are left alone, as its
      // other files are.
      if (check.noPicture && input.inFolder) {
        continue;
      }
      if (!check.status.good()) {
        std::fprintf(stderr, "pictconv: %s: %s: %s\n", input.path.c_str(),
                     check.status.stage.c_str(), check.status.message.c_str());
        unpackStatus = kExitFailed;
        continue;
      }
      for (const auto &picture : opened->pictures) {
        const std::string name = input.path + " (" + picture->label + ")";
        if (!picture->refusal.empty()) {
          std::fprintf(stderr, "pictconv: %s: header: %s\n", name.c_str(), picture->refusal.c_str());
          unpackStatus = kExitFailed;
          continue;
        }
        const std::string out = (outDir / (opened->stem + picture->suffix + extension)).string();
        jobs.push_back(Job{picture->file.path(), out, *args.to, name});
      }
      containers.push_back(std::move(opened));
    }
    if (jobs.empty() && unpackStatus == kExitOk) {
      std::fprintf(stderr, "pictconv: nothing to convert: no picture that --to %s takes is in "
                           "the folders given\n", extensionFor(*args.to));
      return kExitFailed;
    }
    // Checked before anything is made: the command line cannot be carried
    // out as it stands, whichever of the inputs could be read.
    if (const std::vector<std::string> shared = sharedOutputs(jobs); !shared.empty()) {
      for (const std::string &clash : shared) {
        std::fprintf(stderr, "pictconv: %s\n", clash.c_str());
      }
      std::fprintf(stderr, "pictconv: nothing was converted: each input of --to needs an output "
                           "name of its own\n");
      return kExitUsage;
    }
    for (const Job &job : jobs) {
      const std::string parent = fs::path(job.out).parent_path().string();
      if (std::string why; !makeOutputDirectory(parent.empty() ? "." : parent, why)) {
        std::fprintf(stderr, "pictconv: %s: output: %s\n", parent.c_str(), why.c_str());
        return kExitFailed;
      }
    }
    if (std::string why; jobs.empty() && !makeOutputDirectory(dir, why)) {
      std::fprintf(stderr, "pictconv: %s: output: %s\n", dir.c_str(), why.c_str());
      return kExitFailed;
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
    if (std::error_code ec; fs::is_directory(files[0], ec)) {
      return usageError(files[0] + " is a folder: --to FORMAT [-o DIR] converts the pictures "
                                   "in it");
    }
    std::optional<Format> format =
        isStandardStream(files[1]) ? args.to : formatFromExtension(files[1]);
    if (!format && !isStandardStream(files[1])) {
      return usageError("cannot tell the format of " + files[1] +
                        " from its extension (.pct, .bmp, .png, .pbm, .pgm or .ppm)");
    }
    const std::string inName = displayName(files[0], false);
    if (const int status = spoolIfNamed(files[0]); status != kExitOk) {
      return status;
    }
    if (!format) {
      format = standardOutputFormat(files[0]);
    }
    if (args.depth && *format != Format::pict) {
      return usageError("--depth applies only to conversions to PICT");
    }
    auto opened = std::make_unique<OpenedContainer>();
    const ContainerCheck check = openContainer(files[0], *opened);
    if (!check.isContainer) {
      jobs.push_back(Job{files[0], files[1], *format, inName});
      break;
    }
    if (!check.status.good()) {
      std::fprintf(stderr, "pictconv: %s: %s: %s\n", inName.c_str(), check.status.stage.c_str(),
                   check.status.message.c_str());
      return kExitFailed;
    }
    if (opened->pictures.size() > 1) {
      std::string listed;
      for (const auto &picture : opened->pictures) {
        listed += (listed.empty() ? "" : ", ") + picture->label;
      }
      return usageError(inName + " holds " + std::to_string(opened->pictures.size()) +
                        " pictures (" + listed + "): --to FORMAT [-o DIR] converts each to a "
                        "file of its own");
    }
    const ContainedPicture &picture = *opened->pictures.front();
    if (!picture.refusal.empty()) {
      std::fprintf(stderr, "pictconv: %s (%s): header: %s\n", inName.c_str(), picture.label.c_str(),
                   picture.refusal.c_str());
      return kExitFailed;
    }
    jobs.push_back(Job{picture.file.path(), files[1], *format,
                       inName + " (" + picture.label + ")"});
    containers.push_back(std::move(opened));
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
  const bool terminal = !args.quiet && stderrIsTerminal();
  int status = kExitOk;

  if (mode == Mode::demo) {
    status = runDemo(fio, files[0], terminal);
  } else if (mode == Mode::info) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string line;
      OpenedContainer opened;
      if (const ContainerCheck check = openContainer(files[i], opened); check.isContainer) {
        if (!check.status.good()) {
          std::fprintf(stderr, "pictconv: %s: %s: %s\n", names[i].c_str(),
                       check.status.stage.c_str(), check.status.message.c_str());
          status = kExitFailed;
        } else if (!describeContainer(fio, names[i], opened)) {
          status = kExitFailed;
        }
        if (interrupted()) {
          status = kExitStopped;
          break;
        }
        continue;
      }
      const Status described = describeFile(fio, files[i], line);
      if (described.good()) {
        std::printf("%s: %s\n", names[i].c_str(), line.c_str());
      } else {
        std::fprintf(stderr, "pictconv: %s: %s: %s\n", names[i].c_str(), described.stage.c_str(),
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
    // A batch shows one bar over its files; a single conversion the bar of
    // its transfer.
    const bool batch = mode == Mode::batch;
    const ConvertOptions options{args.depth, terminal && !batch, args.background};
    status = jobs.empty() ? kExitOk
                          : runJobs(fio, pluginPath, jobs,
                                    batch ? args.workers.value_or(defaultWorkers()) : 1, options,
                                    terminal && batch);
    if (status == kExitOk) {
      status = unpackStatus;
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
