#include "tools/pictconv/files.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tools/pictconv/cleanup.h"
#include "tools/pictconv/progress.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace pictconv {
namespace fs = std::filesystem;

namespace {

std::string lastError() { return std::strerror(errno); }

// Links followed before a chain is taken for a loop, as the kernel's own limit.
constexpr int kMaxLinks = 40;

} // namespace

std::string errnoText(int error) { return std::strerror(error); }

#if defined(_WIN32)
std::string windowsErrorText(unsigned long code) {
  char *text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string words = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) {
    LocalFree(text);
  }
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                            words.back() == ' ' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "Windows error " + std::to_string(code) : words;
}
#endif

std::optional<std::string> writeRefusal(const std::string &path, std::uint64_t wanted) {
  const auto probe = std::size_t(std::clamp<std::uint64_t>(wanted, 1, 65536));
  std::FILE *file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    return lastError();
  }
  const std::vector<char> zeros(probe, 0);
  // A short write may leave errno as it was; the next one, if any, says why.
  errno = 0;
  std::size_t done = 0;
  while (done < zeros.size()) {
    const std::size_t put = std::fwrite(zeros.data() + done, 1, zeros.size() - done, file);
    if (put == 0) {
      break;
    }
    done += put;
  }
  const bool written = done == zeros.size() && std::fflush(file) == 0;
  const int why = errno;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) {
    return std::nullopt;
  }
  const int reason = why != 0 ? why : errno;
  return reason != 0 ? errnoText(reason) : std::string("the system gave no reason");
}

bool resolveOutput(const std::string &path, OutputPlace &place, std::string &error) {
  place = OutputPlace{};
  fs::path at = path;
  std::error_code ec;
  for (int links = 0; fs::is_symlink(at, ec); ++links) {
    if (links == kMaxLinks) {
      error = path + ": too many levels of symbolic links";
      return false;
    }
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) {
      error = "cannot read the symbolic link " + at.string() + ": " + ec.message();
      return false;
    }
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  place.path = at.string();
#if defined(_WIN32)
  place.existed = fs::exists(at, ec);
  const DWORD attributes = GetFileAttributesA(place.path.c_str());
  if (place.existed && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = "the file there is read-only, so it is not replaced";
    return false;
  }
#else
  struct stat st {};
  if (::stat(place.path.c_str(), &st) == 0) {
    place.existed = true;
    place.mode = unsigned(st.st_mode & 07777);
    place.owner = long(st.st_uid);
    place.group = long(st.st_gid);
    if (S_ISREG(st.st_mode) && ::access(place.path.c_str(), W_OK) != 0) {
      error = "the file there cannot be written (" + lastError() + "), so it is not replaced";
      return false;
    }
  }
#endif
  return true;
}

void keepPermissions(const std::string &path, const OutputPlace &place) {
#if defined(_WIN32)
  (void)path;
  (void)place;
#else
  if (!place.existed) {
    return;
  }
  // The owner first: a change of owner clears the set-ID bits chmod gives.
  // Only root may give the file away; the group, to one of the user's.
  if (::chown(path.c_str(), uid_t(place.owner), gid_t(place.group)) != 0) {
    [[maybe_unused]] const int kept = ::chown(path.c_str(), uid_t(-1), gid_t(place.group));
  }
  ::chmod(path.c_str(), mode_t(place.mode));
#endif
}

bool makeOutputDirectory(const std::string &dir, std::string &why) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    if (fs::exists(dir, ec)) {
      why = "not a directory: a file of that name is there";
      return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
      why = "cannot make the directory: " + ec.message();
      return false;
    }
  }
#if !defined(_WIN32)
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    why = "the directory cannot be written to: " + lastError();
    return false;
  }
#endif
  return true;
}

bool readHead(const std::string &path, std::size_t max, std::vector<std::uint8_t> &head,
              std::uint64_t &size, std::string &error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    error = "cannot open: is a directory";
    return false;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open: " + lastError();
    return false;
  }
  head.resize(max);
  const std::size_t got = std::fread(head.data(), 1, max, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  head.resize(got);
  const auto length = fs::file_size(path, ec);
  if (failed || ec) {
    error = "cannot read: " + (ec ? ec.message() : lastError());
    return false;
  }
  size = length;
  return true;
}

bool readWhole(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
  std::uint64_t size = 0;
  std::vector<std::uint8_t> head;
  if (!readHead(path, 0, head, size, error)) {
    return false;
  }
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open: " + lastError();
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) {
    error = "cannot read the whole file";
    return false;
  }
  return true;
}

TempFile::TempFile(TempFile &&other) noexcept
    : path_(std::move(other.path_)), listed_(other.listed_) {
  other.path_.clear();
  other.listed_ = -1;
}

TempFile &TempFile::operator=(TempFile &&other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    listed_ = other.listed_;
    other.path_.clear();
    other.listed_ = -1;
  }
  return *this;
}

TempFile::~TempFile() { remove(); }

void TempFile::remove() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove(path_, ec);
    path_.clear();
  }
  unlistTemp(listed_);
  listed_ = -1;
}

bool TempFile::createBeside(const std::string &target, std::string &error) {
  fs::path parent = fs::path(target).parent_path();
  return createIn(parent.empty() ? std::string(".") : parent.string(), error);
}

bool TempFile::createInTempDir(std::string &error) {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary directory: " + ec.message();
    return false;
  }
  return createIn(dir.string(), error);
}

bool TempFile::createIn(const std::string &directory, std::string &error) {
  remove();
  // Said alike on every system: Windows calls a missing folder an invalid
  // directory name.
  if (std::error_code ec; !fs::is_directory(directory, ec)) {
    error = "cannot create a temporary file in " + directory + ": " +
            errnoText(fs::exists(directory, ec) ? ENOTDIR : ENOENT);
    return false;
  }
#if defined(_WIN32)
  char name[MAX_PATH];
  if (GetTempFileNameA(directory.c_str(), "pcv", 0, name) == 0) {
    error = "cannot create a temporary file in " + directory + ": " +
            windowsErrorText(GetLastError());
    return false;
  }
  path_ = name;
  listed_ = listTemp(path_);
#else
  std::string pattern = (fs::path(directory) / ".pictconv-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = "cannot create a temporary file in " + directory + ": " + lastError();
    return false;
  }
  // mkstemp makes the file private; the output gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  path_ = pattern;
  listed_ = listTemp(path_);
#endif
  return true;
}

bool TempFile::commitTo(const std::string &target, std::string &error) {
  // Off the list before the rename: a signal in between leaves a stray
  // temporary file rather than removing the finished output.
  unlistTemp(listed_);
  listed_ = -1;
  std::error_code ec;
  fs::rename(path_, target, ec);
  if (ec) {
    error = "cannot rename the finished file to its name: " + ec.message();
    listed_ = listTemp(path_);
    return false;
  }
  path_.clear();
  return true;
}

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

namespace {

#if defined(_WIN32)
bool readStandardInput(char *buffer, std::size_t size, std::size_t *got) {
  *got = std::fread(buffer, 1, size, stdin);
  return std::ferror(stdin) == 0;
}
#else
// Fills buffer from standard input as fread would: short only at its end, on
// an error (false, errno telling it) or once a Ctrl-C has come. A Ctrl-C may
// come while no read is blocked, between two reads or before the first,
// where it would interrupt nothing and the next read would wait on a pipe
// for ever: the wait is in short polls, each after a look at the flag.
bool readStandardInput(char *buffer, std::size_t size, std::size_t *got) {
  *got = 0;
  while (*got < size && !interrupted()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, 100);
    if (ready < 0 && errno != EINTR) {
      return false;
    }
    if (ready <= 0) {
      continue;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer + *got, size - *got);
    if (n == 0) {
      break;
    }
    if (n > 0) {
      *got += static_cast<std::size_t>(n);
    } else if (errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}
#endif

} // namespace

bool spoolStandardInput(TempFile &spool, std::string &error) {
  if (!spool.createInTempDir(error)) {
    return false;
  }
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::FILE *out = std::fopen(spool.path().c_str(), "wb");
  if (out == nullptr) {
    error = "cannot open " + spool.path() + ": " + lastError();
    return false;
  }
  std::vector<char> buffer(65536);
  bool ok = true;
  while (ok) {
    std::size_t got = 0;
    const bool read = readStandardInput(buffer.data(), buffer.size(), &got);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, out) != got) {
      error = "cannot write " + spool.path() + ": " + lastError();
      ok = false;
    } else if (interrupted()) {
      // Ctrl-C ends a blocked read (the handler does not restart it).
      error.clear();
      ok = false;
    } else if (!read) {
      error = "cannot read standard input: " + lastError();
      ok = false;
    } else if (got < buffer.size()) {
      break;
    }
  }
  if (std::fclose(out) != 0 && ok) {
    error = "cannot write " + spool.path() + ": " + lastError();
    ok = false;
  }
  return ok;
}

bool copyToStandardOutput(const std::string &path, std::string &error) {
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    error = "cannot open " + path + ": " + lastError();
    return false;
  }
  std::vector<char> buffer(65536);
  bool ok = true;
  while (ok) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) {
      ok = std::ferror(in) == 0;
      if (!ok) {
        error = "cannot read " + path + ": " + lastError();
      }
      break;
    }
    if (std::fwrite(buffer.data(), 1, got, stdout) != got) {
      error = "cannot write to standard output: " + lastError();
      ok = false;
    }
  }
  std::fclose(in);
  if (ok && std::fflush(stdout) != 0) {
    error = "cannot write to standard output: " + lastError();
    ok = false;
  }
  return ok;
}

} // namespace pictconv
