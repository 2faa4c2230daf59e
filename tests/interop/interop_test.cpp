// Our pictures in other programs, and theirs in ours. ImageMagick's convert,
// GraphicsMagick, LibreOffice Draw (headless) and netpbm's ppmtopict are
// independent PICT implementations, run here as black boxes on pictures made
// in the test from sources made in code:
//
// - saved through the plug-in's save exports, every kind of picture decodes
//   in ImageMagick to exactly the source's pixels;
// - at every width from 1 to 300 pixels, each kind saved through the plug-in
//   decodes to exactly the source's pixels in ImageMagick, GraphicsMagick and
//   LibreOffice, but where a peer is known to read the format otherwise than
//   QuickDraw (the list below, each entry with its reason);
// - the pictures ImageMagick and ppmtopict write read through the plug-in's
//   read exports to exactly the pixels ImageMagick decodes from the same
//   files, with the source's size in the header.
//
// Tests skip, saying so, when a tool is not installed (scripts/setup
// installs them all).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hostile/plugin_host.h"
#include "pict/header_reader.h"
#include "support/jpeg_pictures.h"
#include "support/pictures.h"

extern char** environ;

namespace {

using vexlor::host::Bytes;
using vexlor::host::dibStride;
using vexlor::test::Prng;

constexpr const char* kConvert = "/usr/bin/convert";
constexpr const char* kPpmToPict = "/usr/bin/ppmtopict";

bool installed(const char* tool) { return access(tool, X_OK) == 0; }

// With VEXLOR_INTEROP_KEEP naming a folder, every PICT file a test makes is
// kept there under the test's name, to look into a difference by hand.
void keep(const std::string& name, const Bytes& pict) {
  const char* folder = std::getenv("VEXLOR_INTEROP_KEEP");
  if (folder != nullptr && *folder != '\0') {
    vexlor::host::writeFile(std::string(folder) + "/" + name + ".pct", pict);
  }
}

// A picture as red-green-blue triplets, row after row, top first.
struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

// The files of one test, in a folder of its own.
class Work {
public:
  std::string path(const std::string& name) const { return folder_.path(name); }
  ~Work() {
    for (const auto& name : names_) {
      std::remove(path(name).c_str());
    }
  }
  std::string file(const std::string& name) {
    names_.push_back(name);
    return path(name);
  }

private:
  vexlor::host::Folder folder_;
  std::vector<std::string> names_;
};

// Runs a tool; true when it exits with 0. Arguments are our own file names,
// so the shell sees nothing it could misread.
bool run(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Skips past whitespace and '#' comments of a netpbm header; reads a number.
bool pnmNumber(const Bytes& b, std::size_t& at, int& value) {
  while (at < b.size() && (b[at] == ' ' || b[at] == '\n' || b[at] == '\r' || b[at] == '\t' || b[at] == '#')) {
    if (b[at] == '#') {
      while (at < b.size() && b[at] != '\n') {
        ++at;
      }
    } else {
      ++at;
    }
  }
  if (at >= b.size() || b[at] < '0' || b[at] > '9') {
    return false;
  }
  value = 0;
  while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
    value = value * 10 + (b[at++] - '0');
  }
  return true;
}

// A binary PPM (P6) or PGM (P5) of 8-bit samples, as RGB.
bool parsePnm(const Bytes& b, Rgb& out) {
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '6' && b[1] != '5')) {
    return false;
  }
  const int channels = b[1] == '6' ? 3 : 1;
  std::size_t at = 2;
  int maxval = 0;
  if (!pnmNumber(b, at, out.width) || !pnmNumber(b, at, out.height) || !pnmNumber(b, at, maxval) ||
      maxval != 255) {
    return false;
  }
  ++at; // the one whitespace byte before the samples
  const std::size_t n = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
  if (b.size() - at < n * static_cast<std::size_t>(channels)) {
    return false;
  }
  out.pixels.clear();
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      out.pixels.push_back(b[at + i * static_cast<std::size_t>(channels) + (channels == 3 ? c : 0)]);
    }
  }
  return true;
}

Bytes ppm(const Rgb& image) {
  const std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

// ImageMagick's decoding of a PICT file.
Rgb decodeWithImageMagick(Work& work, const std::string& pictPath) {
  const std::string out = work.file("decoded.ppm");
  Rgb image;
  EXPECT_TRUE(run(std::string(kConvert) + " " + pictPath + " -depth 8 " + out)) << "convert failed on " << pictPath;
  EXPECT_TRUE(parsePnm(vexlor::host::readFile(out), image)) << "convert gave no 8-bit PPM";
  return image;
}

// Our reading of a PICT file through the plug-in, as RGB.
Rgb decodeWithPlugin(const Bytes& pict, vexlor::host::ReadResult& r) {
  r = vexlor::host::readPicture(pict);
  Rgb image;
  if (r.header != 1 || r.image != 1) {
    return image;
  }
  image.width = r.h.imageWidth;
  image.height = r.h.imageHeight;
  const int bits = r.h.bitsPerPixel;
  const std::size_t stride = static_cast<std::uint16_t>(r.h.rowStride);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = r.bitmap.data() + stride * static_cast<std::size_t>(image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      if (bits == 24) {
        image.pixels.insert(image.pixels.end(), {row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]});
        continue;
      }
      const std::size_t index = bits == 8 ? row[ux] : (row[ux / 8] >> (7 - ux % 8)) & 1u;
      const auto at = static_cast<std::ptrdiff_t>(3 * index);
      if (r.headerPalette.size() < 3 * index + 3) {
        ADD_FAILURE() << "index " << index << " beyond the palette of " << r.headerPalette.size() / 3;
        return image;
      }
      image.pixels.insert(image.pixels.end(), r.headerPalette.begin() + at, r.headerPalette.begin() + at + 3);
    }
  }
  return image;
}

// ------------------------------------------------------------ the peers, many files a call

constexpr const char* kGm = "/usr/bin/gm";
constexpr const char* kSoffice = "/usr/bin/soffice";
constexpr const char* kTimeout = "/usr/bin/timeout";

// How a peer's process ended.
struct Exit {
  enum class Way { exited, signalled, timedOut, notStarted } way = Way::notStarted;
  int code = 0; // the exit status, or the signal
};

// Starts a program with these arguments, no shell in between: the file
// names come from the environment's temporary folder and the build tree and
// are passed as they are. Its input and output are /dev/null. 0 when it
// could not be started.
pid_t startProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Every command under timeout(1), at most `parallel` at a time; how each
// ended. A program killed by a signal is told apart from one that refused
// its file with an exit status: timeout passes the child's signal on by
// dying of it, and says 124 when it stopped a program that ran too long.
std::vector<Exit> runAll(const std::vector<std::vector<std::string>>& commands, std::size_t parallel,
                         const char* seconds) {
  std::vector<Exit> exits(commands.size());
  std::vector<std::pair<pid_t, std::size_t>> running;
  std::size_t next = 0;
  while (next < commands.size() || !running.empty()) {
    while (next < commands.size() && running.size() < parallel) {
      std::vector<std::string> args{kTimeout, seconds};
      args.insert(args.end(), commands[next].begin(), commands[next].end());
      if (const pid_t pid = startProgram(args); pid != 0) {
        running.emplace_back(pid, next);
      }
      ++next;
    }
    if (running.empty()) {
      continue;
    }
    int status = 0;
    const pid_t done = waitpid(-1, &status, 0);
    if (done == -1) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (auto it = running.begin(); it != running.end(); ++it) {
      if (it->first != done) {
        continue;
      }
      Exit& e = exits[it->second];
      if (WIFSIGNALED(status)) {
        e = {Exit::Way::signalled, WTERMSIG(status)};
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 124) {
        e = {Exit::Way::timedOut, 124};
      } else if (WIFEXITED(status) && WEXITSTATUS(status) > 128) {
        e = {Exit::Way::signalled, WEXITSTATUS(status) - 128}; // a shell's way of saying so
      } else {
        e = {Exit::Way::exited, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
      }
      running.erase(it);
      break;
    }
  }
  return exits;
}

enum class Peer { imageMagick, graphicsMagick, libreOffice };


// Each peer's name, the program that runs it and the package it comes in.
struct PeerTool {
  const char* name;
  const char* tool;
  const char* package;
};

constexpr PeerTool kPeerTools[] = {
    {"ImageMagick", kConvert, "imagemagick"},
    {"GraphicsMagick", kGm, "graphicsmagick"},
    {"LibreOffice", kSoffice, "libreoffice-draw-nogui"},
};

const PeerTool& about(Peer peer) { return kPeerTools[static_cast<int>(peer)]; }
const char* peerName(Peer peer) { return about(peer).name; }

// A file URL for LibreOffice: every byte but the unreserved ones and '/'
// percent-encoded.
std::string fileUrl(const std::string& path) {
  static const char* const hex = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      url += ch;
    } else {
      url += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return url;
}

// Standard base64, up to the first byte outside its alphabet.
Bytes base64(const std::string& text, std::size_t from) {
  Bytes out;
  std::uint32_t bits = 0;
  int have = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char ch = text[i];
    int v = -1;
    if (ch >= 'A' && ch <= 'Z') {
      v = ch - 'A';
    } else if (ch >= 'a' && ch <= 'z') {
      v = ch - 'a' + 26;
    } else if (ch >= '0' && ch <= '9') {
      v = ch - '0' + 52;
    } else if (ch == '+') {
      v = 62;
    } else if (ch == '/') {
      v = 63;
    } else {
      break;
    }
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> have));
    }
  }
  return out;
}

std::optional<Rgb> decodePng(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  Rgb out{static_cast<int>(image.width), static_cast<int>(image.height), Bytes(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// LibreOffice's PNG export draws the page (A4, the picture scaled into its
// middle), so the exact pixels come from its SVG export, which embeds the
// decoded bitmap as a PNG: one for a raster picture.
std::optional<Rgb> decodeLibreOfficeSvg(const std::string& path) {
  const Bytes file = vexlor::host::readFile(path);
  const std::string svg(file.begin(), file.end());
  const std::string mark = "data:image/png;base64,";
  const std::size_t at = svg.find(mark);
  if (at == std::string::npos || svg.find(mark, at + 1) != std::string::npos) {
    return std::nullopt;
  }
  return decodePng(base64(svg, at + mark.size()));
}

std::optional<Rgb> decodePnmFile(const std::string& path) {
  Rgb image;
  if (!parsePnm(vexlor::host::readFile(path), image)) {
    return std::nullopt;
  }
  return image;
}

// What a peer made of one file: the picture, or why there is none. A
// refusal (the peer said no, with an exit status or by writing nothing) is
// the peer's reading of the file; a crash or a hang is a fault to report.
struct PeerReading {
  std::optional<Rgb> image;
  bool crashed = false;
  std::string why; // empty when decoded
};

std::string describe(const Exit& e) {
  switch (e.way) {
  case Exit::Way::exited: return "exit status " + std::to_string(e.code);
  case Exit::Way::signalled: return "killed by signal " + std::to_string(e.code);
  case Exit::Way::timedOut: return "stopped after running too long";
  case Exit::Way::notStarted: break;
  }
  return "could not be started";
}

std::string withExtension(const std::string& name, const std::string& extension) {
  return name.substr(0, name.rfind('.')) + extension;
}

// soffice passes on at most about 250 arguments to the office process and
// drops the rest without a word, so files go to it in groups.
constexpr std::size_t kSofficeFilesPerCall = 200;

// How many peer processes run at once.
std::size_t peerProcesses() {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<std::size_t>(std::clamp(processors, 1L, 8L));
}

// Decodes the PICT files `names` in work's folder with the peer. ImageMagick
// and GraphicsMagick take one process a file, several at a time, so that
// whatever a peer does after a file it refuses (ImageMagick's mogrify has
// stopped at the first since a security update) cannot touch the other
// files' readings. LibreOffice, whose start costs seconds, converts a group
// a call; the files of a group whose call did not end well are each tried
// again alone, so that each refusal or crash is known for the file that
// caused it. `profile` names the folder, inside the build tree, of the
// LibreOffice profile the call uses; parallel tests must each have their own.
std::vector<PeerReading> decodeAll(Peer peer, Work& work, const std::vector<std::string>& names,
                                   const std::string& profile) {
  const std::string folder = work.path("");
  const std::string extension = peer == Peer::libreOffice ? ".svg" : ".ppm";
  std::vector<std::string> outputs;
  for (const std::string& name : names) {
    outputs.push_back(work.file(withExtension(name, extension)));
  }
  std::vector<Exit> exits(names.size());
  if (peer == Peer::libreOffice) {
    const std::string env = "-env:UserInstallation=" + fileUrl(std::string(VEXLOR_SOFFICE_PROFILES) + "/" + profile);
    const auto soffice = [&](std::size_t first, std::size_t end) {
      std::vector<std::string> args{kSoffice, env, "--headless", "--convert-to", "svg", "--outdir", folder};
      for (std::size_t i = first; i < end; ++i) {
        args.push_back(work.path(names[i]));
      }
      return args;
    };
    // One office at a time: calls with the same profile would fight over it.
    for (std::size_t first = 0; first < names.size(); first += kSofficeFilesPerCall) {
      const std::size_t end = std::min(names.size(), first + kSofficeFilesPerCall);
      const Exit group = runAll({soffice(first, end)}, 1, "600").front();
      for (std::size_t i = first; i < end; ++i) {
        const bool made = access(outputs[i].c_str(), R_OK) == 0;
        const bool clean = group.way == Exit::Way::exited && group.code == 0;
        exits[i] = made              ? Exit{Exit::Way::exited, 0}
                   : clean || end - first == 1 ? group
                                               : runAll({soffice(i, i + 1)}, 1, "600").front();
      }
    }
  } else {
    std::vector<std::vector<std::string>> commands;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (peer == Peer::imageMagick) {
        commands.push_back({kConvert, work.path(names[i]), "-depth", "8", outputs[i]});
      } else {
        commands.push_back({kGm, "convert", work.path(names[i]), "-depth", "8", outputs[i]});
      }
    }
    exits = runAll(commands, peerProcesses(), "120");
  }
  std::vector<PeerReading> readings(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    PeerReading& r = readings[i];
    const Exit& e = exits[i];
    r.crashed = e.way == Exit::Way::signalled || e.way == Exit::Way::timedOut || e.way == Exit::Way::notStarted;
    if (!r.crashed && access(outputs[i].c_str(), R_OK) == 0) {
      r.image = peer == Peer::libreOffice ? decodeLibreOfficeSvg(outputs[i]) : decodePnmFile(outputs[i]);
    }
    if (!r.image) {
      r.why = r.crashed                                ? describe(e)
              : access(outputs[i].c_str(), R_OK) != 0 ? "refused (" + describe(e) + ", no output)"
                                                       : "wrote an output that is not a picture";
    }
  }
  return readings;
}

// The peers' runner tells a file the peer refused from a peer that died on
// it, through timeout(1) as every peer call runs.
TEST(PeerCalls, TellARefusalFromACrash) {
  const std::vector<Exit> exits =
      runAll({{"/bin/false"}, {"/bin/sh", "-c", "kill -SEGV $$"}, {"/bin/true"}, {"/bin/sleep", "5"}}, 4, "1");
  ASSERT_EQ(exits.size(), 4u);
  EXPECT_EQ(exits[0].way, Exit::Way::exited);
  EXPECT_EQ(exits[0].code, 1);
  EXPECT_EQ(exits[1].way, Exit::Way::signalled);
  EXPECT_EQ(exits[1].code, SIGSEGV);
  EXPECT_EQ(exits[2].way, Exit::Way::exited);
  EXPECT_EQ(exits[2].code, 0);
  EXPECT_EQ(exits[3].way, Exit::Way::timedOut);
}

// Why a test of the peer cannot run here; empty when it can.
std::string peerMissing(Peer peer) {
  // Every peer runs under timeout (coreutils), which is always there on Debian.
  for (const char* tool : {about(peer).tool, kTimeout}) {
    if (!installed(tool)) {
      return std::string(tool) + " is not installed (scripts/setup installs " + about(peer).package + ")";
    }
  }
  return {};
}

// ImageMagick 6.9.11 and GraphicsMagick 1.3.40 decode 1-bit BitMaps (which
// is what a bilevel picture is) as black throughout. A hand-made 16 x 2
// BitMap of unpacked rows shows whether the peer at hand does.
bool readsBitMaps(Peer peer) {
  static std::optional<bool> reads[3];
  std::optional<bool>& known = reads[static_cast<int>(peer)];
  if (!known) {
    vexlor::test::PictParams p = vexlor::test::pictParams(pictKindBilevel, 16, 2);
    p.rows = {0xF0, 0x0F, 0xAA, 0x55};
    Work work;
    vexlor::host::writeFile(work.file("probe.pct"), vexlor::test::buildPict(p).bytes);
    const std::optional<Rgb> image = decodeAll(peer, work, {"probe.pct"}, "probe").front().image;
    // Pixel 0 is set (black), pixel 4 clear (white).
    known = image && image->pixels.size() == 16 * 2 * 3 && image->pixels[0] == 0 && image->pixels[4 * 3] == 255;
  }
  return *known;
}

// ------------------------------------------------------------ our writer, their reader

// A bitmap for the save exports and the pixels it shows, top row first. Pixel
// x of row y takes the picture's one flat value where flatAt says so, noise
// elsewhere; indexed pictures get a palette of 256 noise colours.
struct Source {
  vexlor::host::SaveInput in;
  Rgb expected;
};

Source makeSource(int bits, int width, int height, int dpi, std::uint64_t seed,
                  const std::function<bool(int, int)>& flatAt) {
  Prng prng(seed);
  Source s;
  vexlor::host::SaveInput& in = s.in;
  in.bitsPerPixel = static_cast<std::int16_t>(bits);
  in.width = static_cast<std::int16_t>(width);
  in.height = static_cast<std::int16_t>(height);
  in.dpi = static_cast<std::int16_t>(dpi);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      in.palette.push_back({prng.byte(), prng.byte(), prng.byte(), 0});
    }
  } else if (bits == 1) {
    in.palette = {{255, 255, 255, 0}, {0, 0, 0, 0}};
  }
  const std::size_t stride = dibStride(bits, width);
  in.dib.assign(stride * static_cast<std::size_t>(height), 0);
  s.expected = Rgb{width, height, {}};
  const std::uint8_t flat = prng.byte();
  for (int y = 0; y < height; ++y) {
    // The picture's row y is the bitmap's row height - 1 - y.
    std::uint8_t* row = in.dib.data() + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      const bool isFlat = flatAt(x, y);
      if (bits == 24) {
        const std::uint8_t r = isFlat ? flat : prng.byte(), g = isFlat ? flat : prng.byte(),
                           b = isFlat ? static_cast<std::uint8_t>(flat ^ 0x5A) : prng.byte();
        row[3 * ux] = b;
        row[3 * ux + 1] = g;
        row[3 * ux + 2] = r;
        s.expected.pixels.insert(s.expected.pixels.end(), {r, g, b});
      } else if (bits == 8) {
        const std::uint8_t index = isFlat ? flat : prng.byte();
        row[ux] = index;
        const PALETTEENTRY e = in.palette[index];
        s.expected.pixels.insert(s.expected.pixels.end(), {e.peRed, e.peGreen, e.peBlue});
      } else {
        const bool set = isFlat ? (flat & 1) != 0 : (prng.byte() & 1) != 0;
        if (set) {
          row[ux / 8] = static_cast<std::uint8_t>(row[ux / 8] | (0x80u >> (ux % 8)));
        }
        const std::uint8_t v = set ? 0 : 255;
        s.expected.pixels.insert(s.expected.pixels.end(), {v, v, v});
      }
    }
  }
  return s;
}

// Saves the source through the plug-in and reads the picture back through it:
// a difference in a peer is then the peer's reading.
Bytes saveAndReadBack(const Source& s) {
  const vexlor::host::SaveResult saved = vexlor::host::savePicture(s.in);
  EXPECT_EQ(saved.header, 1);
  EXPECT_EQ(saved.image, 1);
  EXPECT_TRUE(saved.clean) << saved.leftovers;
  vexlor::host::ReadResult r;
  EXPECT_TRUE(decodeWithPlugin(saved.pict, r) == s.expected)
      << "the plug-in does not read back its own picture, " << s.in.width << " x " << s.in.height;
  return saved.pict;
}

struct OursCase {
  const char* name;
  int bits;
  int width;
  int height;
  bool flat;
  int dpi;
  // Set where ImageMagick reads the format otherwise: the test then checks
  // our side only and says why it skips the comparison.
  const char* peerDifference = nullptr;
};

// ImageMagick takes rows of 201 to 250 bytes as carrying word counts (it
// writes them so, too); the format, QuickDraw and our reader and writer give
// rows of up to 250 bytes a one-byte count.
constexpr const char* kCountWidth =
    "ImageMagick reads rows of 201 to 250 bytes with two-byte counts; the format gives them one byte";
// ImageMagick reads DirectBitsRect rows of under 8 bytes of planes (1 and 2
// pixels) as 3 x width bytes without counts, its own packed output too;
// QuickDraw stores a 1-pixel row as one 4-byte pixel and packs 2-pixel rows.
constexpr const char* kNarrowDirect =
    "ImageMagick reads DirectBitsRect rows of 1 and 2 pixels as unpacked 3-byte pixels (its own packed output too)";

// Edges that matter: rows of 8 bytes and 9, 250 (one-byte counts) and 251
// (two-byte counts), a direct row whose PixMap field passes 250 (word counts
// from 63 pixels), a single pixel, a row of several thousand pixels; flat and
// noisy content; 72, 300 and 0 dpi.
const OursCase kOurs[] = {
    {"bilevel_1x1", 1, 1, 1, false, 72},
    {"bilevel_row8_64x5_noisy", 1, 64, 5, false, 72},
    {"bilevel_row9_65x5_noisy", 1, 65, 5, false, 300},
    {"bilevel_row250_2000x3_flat", 1, 2000, 3, true, 0, kCountWidth},
    {"bilevel_row251_2001x3_noisy", 1, 2001, 3, false, 72},
    {"bilevel_5000x2_noisy", 1, 5000, 2, false, 72},
    {"indexed_1x1", 8, 1, 1, true, 72},
    {"indexed_row8_8x6_noisy", 8, 8, 6, false, 72},
    {"indexed_row9_9x6_flat", 8, 9, 6, true, 0},
    {"indexed_row250_250x4_noisy", 8, 250, 4, false, 72, kCountWidth},
    {"indexed_row251_251x4_noisy", 8, 251, 4, false, 72},
    {"indexed_5000x2_noisy", 8, 5000, 2, false, 0},
    {"indexed_300dpi_40x80_noisy", 8, 40, 80, false, 300},
    // Fewer rows than 300 / 72: the picture frame, in 72-dpi units, must not
    // come out empty.
    {"indexed_300dpi_12x3_short", 8, 12, 3, false, 300},
    {"direct_1x1", 24, 1, 1, false, 0, kNarrowDirect},
    {"direct_2x1", 24, 2, 1, false, 72, kNarrowDirect},
    {"direct_row9_3x4_noisy", 24, 3, 4, false, 72},
    {"direct_row249_83x4_noisy", 24, 83, 4, false, 72},
    {"direct_row252_84x4_flat", 24, 84, 4, true, 72},
    {"direct_3000x2_noisy", 24, 3000, 2, false, 72},
    {"direct_300dpi_40x40_noisy", 24, 40, 40, false, 300},
};

void PrintTo(const OursCase& c, std::ostream* os) { *os << c.name; }

class OurWriterTheirReader : public ::testing::TestWithParam<OursCase> {};

TEST_P(OurWriterTheirReader, ImageMagickDecodesTheSourcePixels) {
  if (!installed(kConvert)) {
    GTEST_SKIP() << kConvert << " is not installed (scripts/setup installs imagemagick)";
  }
  const OursCase c = GetParam();
  const Source s = makeSource(c.bits, c.width, c.height, c.dpi,
                              static_cast<std::uint64_t>(c.width * 131 + c.height * 7 + c.bits),
                              [&c](int, int) { return c.flat; });
  const Bytes pict = saveAndReadBack(s);
  keep(c.name, pict);
  vexlor::host::ReadResult r;
  decodeWithPlugin(pict, r);
  if (c.dpi != 0) {
    EXPECT_EQ(r.h.xDpi, c.dpi);
    EXPECT_EQ(r.h.yDpi, c.dpi);
  }

  if (c.peerDifference != nullptr) {
    GTEST_SKIP() << c.peerDifference;
  }
  if (c.bits == 1 && !readsBitMaps(Peer::imageMagick)) {
    GTEST_SKIP() << "this ImageMagick decodes every 1-bit BitMap as black (a hand-made one too)";
  }
  Work work;
  const std::string path = work.file("ours.pct");
  vexlor::host::writeFile(path, pict);
  const Rgb decoded = decodeWithImageMagick(work, path);
  ASSERT_EQ(decoded.width, c.width);
  ASSERT_EQ(decoded.height, c.height);
  EXPECT_TRUE(decoded.pixels == s.expected.pixels) << "ImageMagick decodes other pixels";
}

INSTANTIATE_TEST_SUITE_P(Cases, OurWriterTheirReader, ::testing::ValuesIn(kOurs),
                         [](const auto& param) { return std::string(param.param.name); });

// ------------------------------------------------------------ our writer at every width, their readers

const char* kindName(int bits) { return bits == 1 ? "bilevel" : bits == 8 ? "indexed" : "direct"; }

constexpr int kWidestInTable = 300;

// Where a peer reads the format otherwise than QuickDraw, whose rules the
// writer follows (found by running each peer on this table). Not bent to.
struct PeerLimit {
  Peer peer;
  int bits;
  int first, last; // widths
  const char* reason;
};

constexpr const char* kLimitIndexedCounts =
    "takes rows of 201 to 250 bytes for word-counted, where QuickDraw gives rows of up to 250 bytes a one-byte count";
constexpr const char* kLimitDirectUnder8 =
    "reads direct rows of under 8 bytes of planes (1 and 2 pixels) as 3 x width bytes without counts, where "
    "QuickDraw stores a 1-pixel row as one 4-byte pixel (pad, red, green, blue) and packs 2-pixel rows";
constexpr const char* kLimitDirectCounts =
    "decides the count width on the planar row (3 x width) with a threshold of 200, so it reads as bytes the word "
    "counts that QuickDraw's rule (the PixMap's rowBytes field, 4 x width, above 250) gives rows of 63 to 66 pixels";

const PeerLimit kPeerLimits[] = {
    {Peer::imageMagick, 8, 201, 250, kLimitIndexedCounts},    {Peer::graphicsMagick, 8, 201, 250, kLimitIndexedCounts},
    {Peer::imageMagick, 24, 1, 2, kLimitDirectUnder8},        {Peer::graphicsMagick, 24, 1, 2, kLimitDirectUnder8},
    {Peer::imageMagick, 24, 63, 66, kLimitDirectCounts},      {Peer::graphicsMagick, 24, 63, 66, kLimitDirectCounts},
};

const PeerLimit* limitAt(Peer peer, int bits, int width) {
  for (const PeerLimit& l : kPeerLimits) {
    if (l.peer == peer && l.bits == bits && width >= l.first && width <= l.last) {
      return &l;
    }
  }
  return nullptr;
}

// Three rows: noise, one flat value (runs), and half of each.
Source tableSource(int bits, int width) {
  return makeSource(bits, width, 3, 72, static_cast<std::uint64_t>(width * 3 + bits),
                    [width](int x, int y) { return y == 1 || (y == 2 && 2 * x < width); });
}

// Saves the table's pictures of these widths into work's folder; their names.
std::vector<std::string> saveTable(Work& work, int bits, int first, int last, std::vector<Rgb>& expected) {
  std::vector<std::string> names;
  for (int width = first; width <= last; ++width) {
    const Source s = tableSource(bits, width);
    std::string name = std::string(kindName(bits)) + "_" + std::to_string(width) + ".pct";
    vexlor::host::writeFile(work.file(name), saveAndReadBack(s));
    names.push_back(std::move(name));
    expected.push_back(s.expected);
  }
  return names;
}

struct TableCase {
  Peer peer;
  int bits;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << peerName(c.peer) << " " << kindName(c.bits); }

class OurWriterTheirReaderAtEveryWidth : public ::testing::TestWithParam<TableCase> {};

TEST_P(OurWriterTheirReaderAtEveryWidth, PeerDecodesTheSourcePixels) {
  const TableCase c = GetParam();
  if (const std::string missing = peerMissing(c.peer); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  Work work;
  std::vector<Rgb> expected;
  const std::vector<std::string> names = saveTable(work, c.bits, 1, kWidestInTable, expected);
  if (c.bits == 1 && !readsBitMaps(c.peer)) {
    GTEST_SKIP() << "this " << peerName(c.peer)
                 << " decodes every 1-bit BitMap as black (a hand-made one too); our side reads back exactly";
  }
  const std::vector<PeerReading> decoded = decodeAll(c.peer, work, names, kindName(c.bits));
  int exact = 0;
  int limited = 0;
  std::string refused;
  std::string misread;
  std::string crashed;
  for (int width = 1; width <= kWidestInTable; ++width) {
    const PeerReading& got = decoded[static_cast<std::size_t>(width - 1)];
    if (got.crashed) {
      // Even at a listed limit: a peer that dies on a picture is a finding.
      crashed += " " + std::to_string(width) + " (" + got.why + ")";
    } else if (limitAt(c.peer, c.bits, width) != nullptr) {
      ++limited;
    } else if (!got.image) {
      refused += " " + std::to_string(width) + " (" + got.why + ")";
    } else if (*got.image == expected[static_cast<std::size_t>(width - 1)]) {
      ++exact;
    } else {
      misread += " " + std::to_string(width);
    }
  }
  EXPECT_TRUE(crashed.empty()) << peerName(c.peer) << " crashes or hangs on our " << kindName(c.bits)
                               << " pictures at widths" << crashed;
  EXPECT_TRUE(refused.empty()) << peerName(c.peer) << " refuses our " << kindName(c.bits) << " pictures at widths"
                               << refused;
  EXPECT_TRUE(misread.empty()) << peerName(c.peer) << " decodes other pixels from our " << kindName(c.bits)
                               << " pictures at widths" << misread;
  std::cout << peerName(c.peer) << ", " << kindName(c.bits) << ": " << exact << " of " << kWidestInTable
            << " widths exact, " << limited << " left to the peer's listed limits\n";
}

std::vector<TableCase> tableCases() {
  std::vector<TableCase> out;
  for (const Peer peer : {Peer::imageMagick, Peer::graphicsMagick, Peer::libreOffice}) {
    for (const int bits : {1, 8, 24}) {
      out.push_back({peer, bits});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Peers, OurWriterTheirReaderAtEveryWidth, ::testing::ValuesIn(tableCases()),
                         [](const auto& param) {
                           return std::string(peerName(param.param.peer)) + "_" + kindName(param.param.bits);
                         });

void PrintTo(const PeerLimit& l, std::ostream* os) {
  *os << peerName(l.peer) << " " << kindName(l.bits) << " " << l.first << "-" << l.last;
}

// Each listed limit: our side reads the pictures back exactly; the peer's
// reading is told in the reason the test skips with.
class OurWriterTheirReaderPeerLimit : public ::testing::TestWithParam<PeerLimit> {};

TEST_P(OurWriterTheirReaderPeerLimit, IsThePeersReading) {
  const PeerLimit l = GetParam();
  if (const std::string missing = peerMissing(l.peer); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  Work work;
  std::vector<Rgb> expected;
  const std::vector<std::string> names = saveTable(work, l.bits, l.first, l.last, expected);
  const std::vector<PeerReading> decoded = decodeAll(l.peer, work, names, "limit");
  int refused = 0;
  int exact = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_FALSE(decoded[i].crashed) << peerName(l.peer) << " at width " << l.first + static_cast<int>(i) << ": "
                                     << decoded[i].why;
    refused += decoded[i].image ? 0 : 1;
    exact += decoded[i].image && *decoded[i].image == expected[i] ? 1 : 0;
  }
  GTEST_SKIP() << peerName(l.peer) << " " << l.reason << " (" << kindName(l.bits) << " pictures " << l.first << " to "
               << l.last << " pixels wide: here " << refused << " refused, "
               << static_cast<int>(decoded.size()) - refused - exact << " decoded to other pixels, " << exact
               << " exact)";
}

INSTANTIATE_TEST_SUITE_P(Listed, OurWriterTheirReaderPeerLimit, ::testing::ValuesIn(kPeerLimits),
                         [](const auto& param) {
                           return std::string(peerName(param.param.peer)) + "_" + kindName(param.param.bits) + "_" +
                                  std::to_string(param.param.first) + "_" + std::to_string(param.param.last);
                         });

// ------------------------------------------------------------ their writers, our reader

struct TheirsCase {
  const char* name;
  bool ppmtopict;        // else convert
  const char* options;   // convert's options between source and output
  int width;
  int height;
  int colours;           // distinct source colours; 0: any (noise)
  bool grey;
  int bitsPerPixel;      // what our reader must make of the file
  bool lossless;         // the file holds the source's pixels exactly
  int dpi = 0;           // written by convert with -density; 0: none given
  // The writer gives these rows word counts where the format has one byte
  // (see kCountWidth); the reader takes a zero count byte as a word's start.
  bool countWidthDiffers = false;
};

// ImageMagick's direct colour, 256- and 16-colour palettes, monochrome and
// grey; ppmtopict's palettes (it takes 8 pixels across or more). Row
// lengths on either side of the one- and two-byte counts where the writers
// agree with the format (up to 200 bytes, and from 251 on).
const TheirsCase kTheirs[] = {
    {"convert_direct_23x5", false, "-type TrueColor", 23, 5, 0, false, 24, true},
    {"convert_direct_84x3_word_counts", false, "-type TrueColor", 84, 3, 0, false, 24, true},
    {"convert_direct_1x1", false, "-type TrueColor", 1, 1, 0, false, 24, true},
    {"convert_direct_2000x2", false, "-type TrueColor", 2000, 2, 0, false, 24, true},
    {"convert_direct_300dpi_9x9", false, "-type TrueColor -units PixelsPerInch -density 300", 9, 9, 0, false,
     24, true, 300},
    {"convert_palette256_40x7", false, "-type Palette", 40, 7, 256, false, 8, true},
    {"convert_palette256_200x3", false, "-type Palette", 200, 3, 256, false, 8, true},
    {"convert_palette256_251x3", false, "-type Palette", 251, 3, 256, false, 8, true},
    {"convert_palette16_9x5", false, "-type Palette", 9, 5, 16, false, 8, true},
    {"convert_palette16_8x4_72dpi", false, "-type Palette -units PixelsPerInch -density 72", 8, 4, 16, false, 8,
     true, 72},
    {"convert_monochrome_65x6", false, "-monochrome", 65, 6, 0, false, 8, false},
    {"convert_grey_30x4", false, "-type Grayscale", 30, 4, 0, true, 24, true},
    {"ppmtopict_9x3", true, "", 9, 3, 40, false, 8, true},
    {"ppmtopict_8x1", true, "", 8, 1, 1, false, 8, true},
    {"ppmtopict_200x2", true, "", 200, 2, 256, false, 8, true},
    {"ppmtopict_251x4", true, "", 251, 4, 256, false, 8, true},
    {"ppmtopict_16_colours_8x8", true, "", 8, 8, 16, false, 8, true},
    // Rows of 201 to 250 bytes: ImageMagick gives them word counts, and so
    // does ppmtopict from about 248 bytes on.
    {"convert_palette256_220x3_word_counts", false, "-type Palette", 220, 3, 200, false, 8, true, 0, true},
    {"ppmtopict_249x3_word_counts", true, "", 249, 3, 200, false, 8, true, 0, true},
    // -compress JPEG: the picture is a JPEG stream in a CompressedQuickTime
    // record, followed by a black placeholder raster.
    {"convert_jpeg_23x5", false, "-type TrueColor -compress JPEG", 23, 5, 0, false, 24, false},
    {"convert_jpeg_1x1", false, "-type TrueColor -compress JPEG", 1, 1, 0, false, 24, false},
    {"convert_jpeg_333x217", false, "-type TrueColor -compress JPEG", 333, 217, 0, false, 24, false},
    {"convert_jpeg_1200x40_quality_95", false, "-type TrueColor -quality 95 -compress JPEG", 1200, 40, 0,
     false, 24, false},
};

void PrintTo(const TheirsCase& c, std::ostream* os) { *os << c.name; }

class TheirWriterOurReader : public ::testing::TestWithParam<TheirsCase> {};

TEST_P(TheirWriterOurReader, PluginReadsWhatImageMagickReads) {
  const TheirsCase c = GetParam();
  if (!installed(kConvert)) {
    GTEST_SKIP() << kConvert << " is not installed (scripts/setup installs imagemagick)";
  }
  if (c.ppmtopict && !installed(kPpmToPict)) {
    GTEST_SKIP() << kPpmToPict << " is not installed (scripts/setup installs netpbm)";
  }
  Prng prng(static_cast<std::uint64_t>(c.width * 17 + c.height + c.colours));
  std::vector<Bytes> colours;
  for (int i = 0; i < c.colours; ++i) {
    colours.push_back({prng.byte(), prng.byte(), prng.byte()});
  }
  Rgb source{c.width, c.height, {}};
  for (int i = 0; i < c.width * c.height; ++i) {
    if (c.colours != 0) {
      // Every colour at least once where there is room, so the palette is full.
      const Bytes& colour = colours[static_cast<std::size_t>(
          i < c.colours ? i : static_cast<int>(prng.below(static_cast<std::uint32_t>(c.colours))))];
      source.pixels.insert(source.pixels.end(), colour.begin(), colour.end());
    } else if (c.grey) {
      const std::uint8_t v = prng.byte();
      source.pixels.insert(source.pixels.end(), {v, v, v});
    } else {
      source.pixels.insert(source.pixels.end(), {prng.byte(), prng.byte(), prng.byte()});
    }
  }
  Work work;
  const std::string src = work.file("source.ppm");
  const std::string pict = work.file("theirs.pct");
  vexlor::host::writeFile(src, ppm(source));
  if (c.ppmtopict) {
    ASSERT_TRUE(run(std::string(kPpmToPict) + " " + src + " > " + pict));
  } else {
    ASSERT_TRUE(run(std::string(kConvert) + " " + src + " " + c.options + " " + pict));
  }
  const Bytes file = vexlor::host::readFile(pict);
  keep(c.name, file);
  const Rgb theirs = decodeWithImageMagick(work, pict);
  ASSERT_EQ(theirs.width, c.width);
  ASSERT_EQ(theirs.height, c.height);

  vexlor::host::ReadResult r;
  const Rgb ours = decodeWithPlugin(file, r);
  EXPECT_TRUE(r.clean) << r.leftovers;
  ASSERT_EQ(r.header, 1) << "the plug-in refuses the file";
  EXPECT_EQ(r.h.imageWidth, c.width);
  EXPECT_EQ(r.h.imageHeight, c.height);
  EXPECT_EQ(r.h.bitsPerPixel, c.bitsPerPixel);
  EXPECT_EQ(static_cast<std::size_t>(r.h.rowStride), dibStride(r.h.bitsPerPixel, c.width));
  if (c.dpi != 0) {
    EXPECT_EQ(r.h.xDpi, c.dpi);
    EXPECT_EQ(r.h.yDpi, c.dpi);
  }
  ASSERT_EQ(r.image, 1) << "the plug-in cannot read the pixels";
  if (c.lossless && theirs != source) {
    // ImageMagick misreads a file that holds the source exactly (its own
    // 1-pixel direct-colour rows): the source is the reference then.
    EXPECT_TRUE(ours == source) << "the plug-in reads other pixels than the file holds";
    GTEST_SKIP() << kNarrowDirect << "; the plug-in reads the source's pixels";
  }
  EXPECT_TRUE(ours == theirs) << "the plug-in reads other pixels than ImageMagick";
}

INSTANTIATE_TEST_SUITE_P(Cases, TheirWriterOurReader, ::testing::ValuesIn(kTheirs),
                         [](const auto& param) { return std::string(param.param.name); });

// ImageMagick's decoding of its own JPEG pictures is libjpeg's decoding of
// the stream inside (same IDCT and upsampling), so comparing the plug-in
// with ImageMagick above is exact, not within a tolerance. ImageMagick does
// not read back the greyscale JPEG pictures it writes ("unable to uncompress
// image"): for those the plug-in is compared with libjpeg alone.
TEST(TheirJpegPictures, ImageMagickAndThePluginDecodeTheStreamAsLibjpegDoes) {
  if (!installed(kConvert)) {
    GTEST_SKIP() << kConvert << " is not installed (scripts/setup installs imagemagick)";
  }
  struct Case {
    int width, height;
    bool grey;
  } cases[] = {{37, 23, false}, {256, 129, false}, {61, 17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.grey ? " grey" : ""));
    Work work;
    const std::string pict = work.file("theirs.pct");
    ASSERT_TRUE(run(std::string(kConvert) + " -size " + std::to_string(c.width) + "x" +
                    std::to_string(c.height) + " plasma:red-blue " + (c.grey ? "-type Grayscale " : "") +
                    "-compress JPEG " + pict));
    const Bytes file = vexlor::host::readFile(pict);
    std::uint8_t planes[768];
    PictImageInfo info{};
    info.redPlane = planes;
    info.greenPlane = planes + 256;
    info.bluePlane = planes + 512;
    std::uint32_t start = 0;
    ASSERT_EQ(pictParseHeader(file.data(), static_cast<std::uint32_t>(file.size()), &info, &start), pictOk);
    ASSERT_EQ(info.kind, pictKindQuickTimeJpeg);
    ASSERT_LE(std::uint64_t{start} + info.compressedBytes, file.size());
    const Bytes jpeg(file.begin() + start, file.begin() + start + info.compressedBytes);
    Bytes expected = vexlor::test::referenceRows(jpeg, false);
    if (c.grey) {
      Bytes rgb;
      for (std::uint8_t v : expected) {
        rgb.insert(rgb.end(), {v, v, v});
      }
      expected = rgb;
    } else {
      EXPECT_TRUE(decodeWithImageMagick(work, pict).pixels == expected) << "ImageMagick differs from libjpeg";
    }
    vexlor::host::ReadResult r;
    const Rgb ours = decodeWithPlugin(file, r);
    EXPECT_TRUE(r.clean) << r.leftovers;
    EXPECT_EQ(r.h.bitsPerPixel, c.grey ? 8 : 24);
    EXPECT_TRUE(ours.pixels == expected) << "the plug-in differs from libjpeg";
  }
}

} // namespace
