// Scratch-file names and the workspace loan flag.
#include "storage/workspace.h"

#include <cstdio>

bool workspaceused = false;
int32_t scratchfilecounter = 0;

const char* scratchname(int32_t n) {
  static char name[13];
  std::snprintf(name, sizeof name, "%08d.vr", n);
  return name;
}
