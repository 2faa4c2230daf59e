#include "tools/pictconv/mac_inputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/pictconv/bmp.h"
#include "tools/pictconv/netpbm.h"
#include "tools/pictconv/png_io.h"

namespace pictconv {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPreambleBytes = 512;
constexpr std::size_t kSniffBytes = 65536;

std::string stemOf(const std::string &path, ContainerKind kind) {
  std::string name = fs::path(path).filename().string();
  // An AppleDouble file speaks for the file whose name follows "._".
  if (kind == ContainerKind::appleDouble && name.rfind("._", 0) == 0 && name.size() > 2) {
    name = name.substr(2);
  }
  const std::string stem = fs::path(name).stem().string();
  return stem.empty() ? name : stem;
}

int be16s(std::span<const std::uint8_t> b, std::size_t at) {
  return int(std::int16_t(std::uint16_t(b[at] << 8 | b[at + 1])));
}

// Writes bytes behind a preamble of zeros (unless they have their own) to
// a fresh temporary file.
Status unpack(std::span<const std::uint8_t> bytes, bool withPreamble, ContainedPicture &picture) {
  std::string error;
  if (!picture.file.createInTempDir(error)) {
    return Status::failure("input", error);
  }
  std::FILE *out = std::fopen(picture.file.path().c_str(), "wb");
  if (out == nullptr) {
    return Status::failure("input", "cannot open " + picture.file.path());
  }
  const std::vector<std::uint8_t> zeros(kPreambleBytes, 0);
  bool written = !withPreamble || std::fwrite(zeros.data(), 1, zeros.size(), out) == zeros.size();
  written = written && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  written = std::fclose(out) == 0 && written;
  if (!written) {
    return Status::failure("input", "cannot write " + picture.file.path() +
                                        " (the picture taken out of the container)");
  }
  const std::size_t frameAt = withPreamble ? 2 : kPreambleBytes + 2;
  if (bytes.size() >= frameAt + 8) {
    for (int i = 0; i < 4; ++i) {
      picture.frame[i] = be16s(bytes, frameAt + std::size_t(2 * i));
    }
  }
  picture.bytes = bytes.size();
  return {};
}

} // namespace

ContainerCheck openContainer(const std::string &path, OpenedContainer &opened) {
  ContainerCheck check;
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(path, kSniffBytes, head, size, error)) {
    return check; // the conversion itself names the unreadable input
  }
  if (looksLikeBmp(head) || looksLikePng(head) || looksLikeNetpbm(head)) {
    return check;
  }
  const std::optional<ContainerGuess> guess = sniffContainer(head, size);
  if (!guess) {
    return check;
  }
  const bool pictToo = pictLayout(head) != PictLayout::unknown;
  if (size > kMaxContainerBytes) {
    if (guess->strong || !pictToo) {
      check.isContainer = true;
      check.status = Status::failure(
          "input", std::string(containerName(guess->kind)) + " of " + std::to_string(size >> 20) +
                       " MiB, larger than pictconv reads (" +
                       std::to_string(kMaxContainerBytes >> 20) + " MiB)");
    }
    return check;
  }
  std::vector<std::uint8_t> file;
  if (!readWhole(path, file, error)) {
    check.isContainer = true;
    check.status = Status::failure("input", error);
    return check;
  }
  MacFile mac;
  if (!readContainer(guess->kind, file, mac, error)) {
    // Lengths that happened to fit the file are no reason to refuse what
    // reads as a PICT.
    if (!guess->strong && pictToo) {
      return check;
    }
    check.isContainer = true;
    check.status = Status::failure("input", std::string("it is ") +
                                                containerName(guess->kind) + ", but " + error);
    return check;
  }
  check.isContainer = true;
  opened.kind = mac.kind;
  opened.macBinaryVersion = mac.macBinaryVersion;
  opened.stem = stemOf(path, mac.kind);
  opened.resources = mac.picts.size();
  opened.pictures.clear();
  const PictLayout dataLayout = pictLayout(mac.dataFork);
  if (!mac.dataFork.empty() && dataLayout != PictLayout::unknown) {
    auto picture = std::make_unique<ContainedPicture>();
    picture->label = "the data fork";
    check.status = unpack(mac.dataFork, dataLayout == PictLayout::bare, *picture);
    if (!check.status.good()) {
      return check;
    }
    opened.pictures.push_back(std::move(picture));
  }
  const std::span<const std::uint8_t> fork(mac.resourceFork);
  for (const PictResource &resource : mac.picts) {
    auto picture = std::make_unique<ContainedPicture>();
    picture->label = resourceLabel(resource);
    picture->suffix = resourceSuffix(resource);
    const std::span<const std::uint8_t> bytes = fork.subspan(resource.offset, resource.length);
    check.status = unpack(bytes, true, *picture);
    if (!check.status.good()) {
      return check;
    }
    std::vector<std::uint8_t> start(kPreambleBytes, 0);
    start.insert(start.end(), bytes.begin(),
                 bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 16)));
    if (resource.compressed) {
      picture->refusal = "the resource is compressed (by a 'dcmp' decompressor), which is not read";
    } else if (pictLayout(start) != PictLayout::preamble) {
      picture->refusal = "the resource holds no PICT picture: no version opcode stands where a "
                         "PICT has it";
    }
    opened.pictures.push_back(std::move(picture));
  }
  if (opened.pictures.empty()) {
    check.noPicture = true;
    check.status = Status::failure("input", std::string("it is ") + containerName(mac.kind) +
                                                " with no PICT in it (neither a PICT resource "
                                                "nor a PICT data fork)");
  }
  return check;
}

InputKind inputKind(const std::string &path) {
  std::vector<std::uint8_t> head;
  std::uint64_t size = 0;
  std::string error;
  if (!readHead(path, kSniffBytes, head, size, error)) {
    return InputKind::none;
  }
  if (looksLikeBmp(head) || looksLikePng(head)) {
    return InputKind::otherPicture;
  }
  if (pictLayout(head) != PictLayout::unknown || sniffContainer(head, size)) {
    return InputKind::pict;
  }
  return looksLikeNetpbm(head) ? InputKind::otherPicture : InputKind::none;
}

std::string containerSummary(const OpenedContainer &opened) {
  std::string text = containerName(opened.kind);
  if (opened.kind == ContainerKind::macBinary) {
    const char *versions[] = {"", " I", " II", " III"};
    text = "a MacBinary" + std::string(versions[opened.macBinaryVersion & 3]) + " file";
  }
  text += ", " + std::to_string(opened.resources) +
          (opened.resources == 1 ? " PICT resource" : " PICT resources");
  if (opened.pictures.size() > opened.resources) {
    text += " and a PICT in its data fork";
  }
  return text;
}

} // namespace pictconv
