// Number files: the limbs as raw little-endian words, then a 16-byte trailer of size, prec, exp
// and sign (32-bit little-endian each). The radix is not stored.
#pragma once

#include "core/vrstruct.h"

namespace vastreal_internal {

// Writes the number file and destroys the record (the caller holds the only reference).
void writefile(vrstruct* a, const char* name);
// A new record from the number file; the named file is taken over and no longer exists.
vrstruct* readfile(const char* name);

} // namespace vastreal_internal
