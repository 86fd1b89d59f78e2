// The settings of the benchmark programs that keep every number and transform in memory: a
// 1 GiB workspace and a threshold of 2^24 words, the other size variables unset.
#pragma once

#include "config/settings.h"

#include <cstdio>
#include <cstdlib>

using namespace vastreal_internal;

// Restarts the library's settings with RAMSIZE=1073741824 and MEMORYTRESHOLD=16777216 in the
// environment (BLOCKSIZE and MAXBLOCKSIZE unset). Returns false, with a message, when the
// workspace cannot be allocated.
inline bool useinmemorysettings() {
  for (const char* name : {"BLOCKSIZE", "MAXBLOCKSIZE"}) unsetenv(name);
  setenv("RAMSIZE", "1073741824", 1);
  setenv("MEMORYTRESHOLD", "16777216", 1);
  deinitsettings();
  if (initsettings()) {
    std::fprintf(stderr, "the workspace could not be allocated\n");
    return false;
  }
  return true;
}
