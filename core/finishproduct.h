// The last step of the short products: trailing-zero removal, the carry out of the top as a new
// leading limb, and the final location by size.
#pragma once

#include "core/vrstruct.h"

#include <cstdint>

namespace vastreal_internal {

// Normalises a product whose first count limbs are meaningful and whose carry limb lies above
// them. A carry becomes the new leading limb: exp grows by one and the limbs after it stay within
// the precision, so the last one drops out when the length was already prec.
// r is consumed; the result is r itself or a new record.
vrstruct* finishproduct(vrstruct* r, uint32_t count, uint64_t carry);

} // namespace vastreal_internal
