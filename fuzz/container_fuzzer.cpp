// pictconv's Mac container reader on any bytes, as each of the five kinds
// whatever the bytes look like, so that a damaged file of any kind reaches
// its reader: it must read nothing past the bytes given (they are copied to
// a block of exactly that size), refuse in words, and whatever it accepts
// must lie inside what it unpacked: every PICT resource within the fork,
// every fork within the file (or, for BinHex, within its cap), and every
// name it gives an output free of path separators.
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/pictconv/container.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexlor::fuzz::Block;
  using namespace pictconv;
  Block bytes(size);
  if (size != 0) {
    std::memcpy(bytes.data(), data, size);
  }
  const std::span<const std::uint8_t> file(bytes.data(), size);
  (void)sniffContainer(file, size);
  for (const ContainerKind kind : {ContainerKind::resourceFork, ContainerKind::appleSingle,
                                   ContainerKind::appleDouble, ContainerKind::macBinary,
                                   ContainerKind::binHex}) {
    MacFile mac;
    std::string error;
    const bool read = readContainer(kind, file, mac, error);
    if (!read) {
      FUZZ_CHECK(!error.empty());
      FUZZ_CHECK(mac.picts.empty());
      continue;
    }
    if (kind == ContainerKind::binHex) {
      FUZZ_CHECK(mac.dataFork.size() + mac.resourceFork.size() <= kMaxContainerBytes);
    } else {
      FUZZ_CHECK(mac.dataFork.size() <= size && mac.resourceFork.size() <= size);
    }
    for (std::size_t i = 0; i < mac.picts.size(); ++i) {
      const PictResource& p = mac.picts[i];
      FUZZ_CHECK(std::uint64_t{p.offset} + p.length <= mac.resourceFork.size());
      for (std::size_t j = 0; j < i; ++j) {
        FUZZ_CHECK(mac.picts[j].id != p.id);
      }
      const std::string suffix = resourceSuffix(p);
      FUZZ_CHECK(suffix.find('/') == std::string::npos && suffix.find('\\') == std::string::npos &&
                 suffix.find("..") == std::string::npos && suffix.find(':') == std::string::npos);
    }
  }
  return 0;
}
