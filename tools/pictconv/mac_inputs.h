// Inputs that are Mac containers (container.h), as pictconv converts them:
// each PICT in them, a resource or the data fork, becomes a PICT file of its
// own with the 512-byte preamble in front, in the temporary directory, which
// the plug-in then reads through its exports as any other picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/pictconv/container.h"
#include "tools/pictconv/files.h"
#include "tools/pictconv/pict_host.h"

namespace pictconv {

struct ContainedPicture {
  std::string label;  // PICT 128 "Splash", or "the data fork"
  std::string suffix; // of its output's stem: ".PICT-128-Splash"; "" for the data fork
  std::uint64_t bytes = 0; // of the picture as the container holds it
  // The picture frame its header gives: top, left, bottom, right.
  int frame[4] = {0, 0, 0, 0};
  TempFile file; // the picture behind a preamble
  // Why the plug-in is not handed it, for a resource whose bytes do not
  // begin as a PICT's; empty for a picture to convert.
  std::string refusal;
};

struct OpenedContainer {
  ContainerKind kind = ContainerKind::resourceFork;
  int macBinaryVersion = 0;
  std::string stem; // of the outputs: the input's name less its extension (and "._")
  std::size_t resources = 0;
  std::vector<std::unique_ptr<ContainedPicture>> pictures;
};

// Whether path is a Mac container, by its content; when it is, its
// pictures are unpacked into opened. A container that is damaged is one
// (with the failure); a file that merely looked like a fork and reads as
// a PICT is not.
struct ContainerCheck {
  bool isContainer = false;
  bool noPicture = false; // whole, but with no PICT in it
  Status status;
};
ContainerCheck openContainer(const std::string &path, OpenedContainer &opened);

// What a file is, by its content, for taking the pictures out of a folder:
// a PICT or a container of PICTs (what --to bmp, png, pbm, pgm or ppm take),
// a BMP, PNG or netpbm picture (what --to pct takes), or neither.
enum class InputKind { pict, otherPicture, none };
InputKind inputKind(const std::string &path);

// What the info line of a container says before its pictures: "a resource
// fork, 2 PICT resources", "a MacBinary II file, 1 PICT resource and a PICT
// in its data fork".
std::string containerSummary(const OpenedContainer &opened);

} // namespace pictconv
