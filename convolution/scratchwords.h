// Temporary arrays of the in-memory transforms: column strips, transposition buffers and saved
// blocks, each of about sqrt(N) words or a cache's worth. They come from wordalloc,
// except while the workspace is lent out (it then usually holds the very vector being
// transformed): a temporary longer than Memorytreshold then comes from the heap, so that small
// Memorytreshold settings do not stop a transform that runs in the workspace. Return them with
// wordfree.
#pragma once

#include "convolution/modint.h"
#include "storage/workspace.h"

#include <cstdint>

namespace vastreal_internal {

inline modint* scratchwords(uint32_t n) {
  if (n > Memorytreshold && workspaceused) return heapwords(n);
  return wordalloc(n);
}

} // namespace vastreal_internal
