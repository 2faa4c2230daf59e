// Module state, the release routine, the capability record, the exports that
// do nothing, and the library's entry point.
#include <cstring>
#include <initializer_list>

#include "plugin/module.h"
#include "plugin/pool.h"

FioModule fioModule;

void fioReleaseBuffers() {
  FioModule& m = fioModule;
  // The workers go before the buffers they work in.
  fioPoolEnd();
  // An embedded decoder still open reads into the work buffer and keeps its
  // state in the state area: it goes first.
  if (m.decodeBlock.state != nullptr) {
    pictDecEnd(&m.decodeBlock);
    m.decodeBlock.state = nullptr;
  }
  for (HGLOBAL* slot : {&m.lineSlot, &m.stateSlot, &m.workSlot, &m.paletteSlot, &m.runSlot, &m.canvasSlot,
                        &m.spareSlot, &m.behindSlot}) {
    if (*slot != 0) {
      GlobalUnlock(*slot);
      GlobalFree(*slot);
      *slot = 0;
    }
  }
  // The host owns its block: unlock it, never free it.
  if (m.runMedium == fioMediumMemory && m.hostMemHandle != 0) {
    GlobalUnlock(m.hostMemHandle);
    m.hostMemHandle = 0;
  }
  m.runBuf = nullptr;
  m.runRows = 0;
  m.runWriteReady = 0;
  m.aheadOn = 0;
  m.aheadBuf = nullptr;
  m.aheadHeld = 0;
  m.spareBuf = nullptr;
  m.spareHeld = 0;
  m.behindBuf = nullptr;
  m.behindBytes = 0;
  m.behindWrites = 0;
  m.behindOn = 0;
  m.openRun = fioRunNone;
}

bool fioRunBegin() {
  FioModule& m = fioModule;
  const auto stride = static_cast<std::uint32_t>(m.runStride);
  m.runCapacity = static_cast<std::int32_t>(fioBandRows(stride, static_cast<std::uint32_t>(m.runHeight)));
  m.runRows = 0;
  m.runFirst = 0;
  // Strides fit 15 bits and runs hold at most kFioLargeBandBytes or one stride:
  // the product cannot wrap.
  m.runSlot = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(m.runCapacity) * stride);
  if (m.runSlot == 0) {
    return false;
  }
  m.runBuf = static_cast<std::uint8_t*>(GlobalLock(m.runSlot));
  return m.runBuf != nullptr;
}

bool fioTargetUsable(const FioImageTarget* target, std::int32_t offset, std::int32_t stride,
                     std::int32_t height) {
  if (target->medium != fioMediumMemory && target->medium != fioMediumFile) {
    return false;
  }
  if (offset < 0 || stride < 0 || height < 0) {
    return false;
  }
  // 64 bits: the product of two 16-bit sizes plus the offset cannot wrap here,
  // and file offsets given to _llseek must stay below 2^31.
  const std::int64_t end = std::int64_t{offset} + std::int64_t{height} * std::int64_t{stride};
  if (end > std::int64_t{0x7FFFFFFF}) {
    return false;
  }
  if (target->medium == fioMediumMemory) {
    // A host that frees a block and passes its stale handle on may hand over
    // the very value the allocator has since given to one of our buffers.
    const FioModule& m = fioModule;
    for (const HGLOBAL held : {m.lineSlot, m.stateSlot, m.workSlot, m.paletteSlot, m.poolSlot,
                               m.runSlot, m.canvasSlot, m.spareSlot, m.behindSlot}) {
      if (held != 0 && target->memHandle == held) {
        return false;
      }
    }
    const SIZE_T size = GlobalSize(target->memHandle);
    if (static_cast<std::uint64_t>(size) < static_cast<std::uint64_t>(end)) {
      return false;
    }
  }
  return true;
}

bool fioAttachHost(const FioImageTarget* target, HFILE& hostFile) {
  FioModule& m = fioModule;
  if (target->medium == fioMediumMemory) {
    auto* bits = static_cast<std::uint8_t*>(GlobalLock(target->memHandle));
    if (bits == nullptr) {
      return false;
    }
    m.hostMemHandle = target->memHandle;
    m.hostBits = bits;
    m.runMedium = fioMediumMemory;
  } else {
    hostFile = target->fileHandle;
    _llseek(hostFile, 0, 0);
    m.runMedium = fioMediumFile;
  }
  return true;
}

std::int32_t fioRunTransfer(FioTransfer transfer, HFILE file, const FioImageTarget* target,
                            std::int32_t offset) {
  FioModule& m = fioModule;
  if (m.transferring != 0) {
    return 0;
  }
  m.transferring = 1;
  const std::int32_t result = transfer(file, target, offset);
  m.transferring = 0;
  return result;
}

void fioProgressBegin(const FioImageTarget* target) {
  FioModule& m = fioModule;
  m.progressOn = target->medium == fioMediumFile || target->totalBytes > kFioProgressBytes ? 1 : 0;
  if (m.progressOn != 0) {
    fioWaitBegin(0, fioRowNumber(m.runHeight - 1));
  }
}

void fioTransferEnd() {
  FioModule& m = fioModule;
  fioReleaseBuffers();
  m.stopRequested = 0;
  if (m.progressOn != 0) {
    fioWaitStep(fioRowNumber(m.runHeight - 1));
    fioWaitEnd();
  }
}

namespace {

// "PCT" and five zeros, u32 1, u32 1, u32 0, u32 0, the name's length with
// its zero, "vexlor32.dll\0", u16 2, u32 909; little-endian throughout.
constexpr FioCapRecord kCapRecord = {{
    'P', 'C', 'T', 0, 0, 0, 0, 0,
    1, 0, 0, 0,
    1, 0, 0, 0,
    0, 0, 0, 0,
    0, 0, 0, 0,
    13,
    'v', 'e', 'x', 'l', 'o', 'r', '3', '2', '.', 'd', 'l', 'l', 0,
    2, 0,
    0x8D, 0x03, 0, 0,
}};

} // namespace

extern "C" std::int32_t PICT_STDCALL fioGetCap(FioCapRecord* cap) {
  std::memcpy(cap, &kCapRecord, sizeof kCapRecord);
  return 1;
}

// The host's option and palette-saving calls: this format has no options and
// saves its palette with the header, so they answer 0 and touch nothing.
extern "C" std::int32_t PICT_STDCALL fioSavePalette(std::int32_t, std::int32_t) { return 0; }
extern "C" std::int32_t PICT_STDCALL fioSaveData(std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t) {
  return 0;
}
extern "C" std::int32_t PICT_STDCALL fioIsCorrectHeader(std::int32_t) { return 0; }
extern "C" std::int32_t PICT_STDCALL fioNeedSaveOption() { return 0; }
extern "C" std::int32_t PICT_STDCALL fioNeedReadOption() { return 0; }
extern "C" std::int32_t PICT_STDCALL fioSetSaveOption(std::int32_t) { return 0; }
extern "C" void PICT_STDCALL fioSetReadOption(std::int32_t) {}

#if defined(_WIN32)
// All state is static and zero at load: nothing to set up or tear down.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return 1; }
#endif
