// The buffer and size checks that open a run, shared by the decoder's start
// and the encoder's open. Both blocks have one layout, and callers rely on
// the same fault being named the same way on either side, in the same order.
#pragma once

#include <cstdint>

#include "codec/codec.h"

namespace codec {

template <typename Block>
PictStatus checkRunBlock(const Block* block) {
  if (block == nullptr) {
    return pictErrParam;
  }
  if (block->lineBuf == nullptr) {
    return pictErrNoBuffer;
  }
  if (block->lineBytes == 0) {
    return pictErrParam;
  }
  if (block->workBuf == nullptr) {
    return pictErrNoBuffer;
  }
  if (block->workBytes == 0) {
    return pictErrParam;
  }
  if (block->state == nullptr) {
    return pictErrNoBuffer;
  }
  if (block->stateBytes < sizeof(PictPrivateState)) {
    return pictErrParam;
  }
  if (block->width == 0) {
    return pictErrNoWidth;
  }
  if (block->height == 0 || block->rowBytes == 0) {
    return pictErrParam;
  }
  if (block->workBytes < pictWorkMinimum(block->rowBytes)) {
    return pictErrWorkSize;
  }
  if (block->kind < pictKindBilevel || block->kind > pictKindDirect) {
    return pictErrKind;
  }
  return pictOk;
}

} // namespace codec
