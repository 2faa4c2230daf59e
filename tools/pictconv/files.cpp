#include "tools/pictconv/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace pictconv {
namespace fs = std::filesystem;

namespace {

std::string lastError() { return std::strerror(errno); }

} // namespace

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

TempFile::TempFile(TempFile &&other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile &TempFile::operator=(TempFile &&other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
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
#if defined(_WIN32)
  char name[MAX_PATH];
  if (GetTempFileNameA(directory.c_str(), "pcv", 0, name) == 0) {
    error = "cannot create a temporary file in " + directory + ": error " +
            std::to_string(GetLastError());
    return false;
  }
  path_ = name;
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
#endif
  return true;
}

bool TempFile::commitTo(const std::string &target, std::string &error) {
  std::error_code ec;
  fs::rename(path_, target, ec);
  if (ec) {
    error = "cannot rename the finished file to its name: " + ec.message();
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

} // namespace pictconv
