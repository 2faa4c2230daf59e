// Files as pictconv handles them: whole or partial reads, and temporary files
// that become the output only when a conversion has succeeded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pictconv {

// Reads at most max bytes from the start of path, and the file's size.
bool readHead(const std::string &path, std::size_t max, std::vector<std::uint8_t> &head,
              std::uint64_t &size, std::string &error);

bool readWhole(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);

// A temporary file that is removed when dropped unless it was committed.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  TempFile(TempFile &&other) noexcept;
  TempFile &operator=(TempFile &&other) noexcept;
  ~TempFile();

  // An empty file with a fresh name in target's directory, so that the
  // final rename stays on one file system and replaces target at once.
  bool createBeside(const std::string &target, std::string &error);
  // An empty file with a fresh name in the system's temporary directory.
  bool createInTempDir(std::string &error);

  const std::string &path() const { return path_; }

  // Renames the file to target, replacing an existing one; the file must be
  // closed. Afterwards nothing is removed.
  bool commitTo(const std::string &target, std::string &error);

  void remove();

private:
  bool createIn(const std::string &directory, std::string &error);
  std::string path_;
  int listed_ = -1; // its slot in the list a fatal signal clears (cleanup.h)
};

// Why the file at path cannot grow, or nothing when it can: appends up to
// 64 KiB of zeros (wanted bytes, at least one) and gives the system's reason
// for a failed write. For a temporary output that failed anyway: the
// plug-in and libpng say only that a write failed, not why.
std::optional<std::string> writeRefusal(const std::string &path, std::uint64_t wanted);

// Where a conversion asked to write path writes: path itself, or for a
// symbolic link (or a chain of them) the file it leads to, so that the link
// stays a link; and the owner and permissions of a file already there,
// which the new file takes. A file there that cannot be written is not
// replaced: false, with error saying so.
struct OutputPlace {
  std::string path;
  bool existed = false;
  unsigned mode = 0;
  long owner = -1;
  long group = -1;
};
bool resolveOutput(const std::string &path, OutputPlace &place, std::string &error);

// Gives the file at path the owner (where allowed) and permissions of the
// file place names, when there was one.
void keepPermissions(const std::string &path, const OutputPlace &place);

// Makes dir and its parents unless it is a directory already; false, with
// why in words, when it cannot be made or written to.
bool makeOutputDirectory(const std::string &dir, std::string &why);

// An error of the system in words: errno's text on Linux, the system's
// message for a Windows error code on Windows.
std::string errnoText(int error);
#if defined(_WIN32)
std::string windowsErrorText(unsigned long code);
#endif

// Standard error is a terminal (progress bars are drawn only there).
bool stderrIsTerminal();

// Copies standard input into a fresh temporary file (spool), for the
// readers that need a file they can seek. Returns false with error on a
// failed read or write, or when Ctrl-C came first (error is then empty).
bool spoolStandardInput(TempFile &spool, std::string &error);

// Copies a finished file to standard output.
bool copyToStandardOutput(const std::string &path, std::string &error);

} // namespace pictconv
