// libtiff's platform part: what its tif_unix.c or tif_win32.c would give,
// which its archive here is built without. Its memory comes from the
// allocator of the decode running on the thread (the plug-in's movable
// memory, so that fault injection and leak counts reach libtiff), else from
// malloc (a test's writer); it has no default error or warning handler, so
// that nothing is printed; and it opens no files by name.
#pragma once

#include "codecs/qt_decode.h"

// While one lives, libtiff's new blocks on this thread come from the
// allocator; each block goes back where it came from. After the allocator
// has failed once, libtiff's blocks come from malloc (libtiff 4.5 does not
// always survive a failed allocation) and failed() says the decode fails.
class TiffMemory {
public:
  explicit TiffMemory(const QtAllocator& allocator);
  ~TiffMemory();
  TiffMemory(const TiffMemory&) = delete;
  TiffMemory& operator=(const TiffMemory&) = delete;
  bool failed() const;

private:
  const QtAllocator* before_;
  bool failedBefore_;
};
