// A small host over the plug-in's exports, linked straight into the test
// program behind the allocation meter: it reads a PICT file as an imaging
// application does (palette; header, then the pixels into a memory block or
// a file) and saves a bitmap as a PICT file, and it reports what each run
// left behind in our Windows layer and the most global memory it held.
// Shared by the hostile-file and interoperability suites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/fio.h"

namespace vexlor::host {

using Bytes = std::vector<std::uint8_t>;

// A private folder of host files, removed with the object.
class Folder {
public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string path(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

// What the layer holds: blocks, locked blocks, palettes, files.
struct Held {
  int blocks = 0, locked = 0, palettes = 0, files = 0;
  bool operator==(const Held&) const = default;
};
Held held();

enum class Target { memory, file };

struct ReadOptions {
  Target target = Target::memory;
  std::int32_t dibOffset = -1; // -1: fioReadImg; else fioReadDIBImg with this offset argument
  // Memory targets above this go to a file (the rows land at the same offsets).
  std::size_t maxMemoryTarget = std::size_t{16} << 20;
};

struct ReadResult {
  HPALETTE palette = 0;      // fioReadPalette's answer (the handle is deleted)
  std::vector<std::uint8_t> paletteEntries; // its entries, r g b per entry
  std::int32_t header = 0;   // fioReadHeader's answer
  FioImageHeader h{};
  std::vector<std::uint8_t> headerPalette; // hPalette's entries, r g b per entry
  std::int32_t image = -1;   // fioReadImg's answer; -1 when not called
  Bytes bitmap;              // the target's bytes after the transfer (DIB offset included)
  std::uint64_t targetBytes = 0; // the target's size (a file: its length afterwards)
  std::size_t peakBytes = 0; // most global memory the plug-in held at once
  bool runLeftOpen = false;  // the image call kept the run's buffers (refused by its first checks)
  bool clean = true;         // every call, and the end of any run left open, left the layer as it found it
  std::string leftovers;     // what was left, when not clean
};

// Reads `file` with fioReadPalette, then fioReadHeader (wantPalette 1) and,
// when that succeeds, the image into a target of rowStride x imageHeight
// bytes (as unsigned 16-bit values) behind the DIB offset.
ReadResult readPicture(const Bytes& file, const ReadOptions& options = {});

// A bottom-up DIB as the host hands it to the save exports.
struct SaveInput {
  std::int16_t bitsPerPixel = 24;
  std::int16_t width = 1, height = 1;
  std::int16_t dpi = 72;
  std::vector<PALETTEENTRY> palette; // used when not empty
  Bytes dib;                         // rows bottom-up, each rowStride long
  Target source = Target::memory;
};

struct SaveResult {
  std::int32_t header = 0;
  std::int32_t image = 0;
  Bytes pict;
  bool clean = true;
  std::string leftovers;
};

SaveResult savePicture(const SaveInput& input);

// Bytes per DIB row: bits rounded up to 32.
inline std::size_t dibStride(int bitsPerPixel, int width) {
  return (static_cast<std::size_t>(bitsPerPixel) * static_cast<std::size_t>(width) + 31) / 32 * 4;
}

} // namespace vexlor::host
