// Addition and subtraction of records, truncated to the precision both operands support.
#pragma once

#include "core/vrstruct.h"

namespace vastreal_internal {

// a + b, or a - b when subtract is set. Returns a new record, or an operand with its linkcount
// raised (x + 0, x - 0, 0 + x).
vrstruct* addsub(vrstruct* a, vrstruct* b, bool subtract);

} // namespace vastreal_internal
