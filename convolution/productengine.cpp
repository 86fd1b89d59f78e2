// What both product engines share: the pass records and the column bound.
#include "convolution/productengine.h"

#include "config/settings.h"

#include <algorithm>

namespace vastreal_internal {

std::unique_ptr<datastore> passrecord(datastore* source, uint32_t count, uint64_t n) {
  const int32_t location = n > Maxblocksize ? DISK : MEMORY;
  return std::make_unique<datastore>(*source, count, location, static_cast<uint32_t>(n));
}

void moveout(datastore* t) {
  if (t->location == MEMORY && t->size > Memorytreshold) t->changelocation(AUTOMATIC);
}

long double columnbound(uint32_t asize, uint32_t bsize) {
  const auto limb = static_cast<long double>(Base - 1);
  return static_cast<long double>(std::min(asize, bsize)) * limb * limb;
}

} // namespace vastreal_internal
