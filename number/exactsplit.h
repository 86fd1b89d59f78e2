// Binary splitting of short ranges of the Chudnovsky series in exact integers, made into handles
// once: the same values and the same work counts as seriessplit on handles, without a handle for
// every node.
#pragma once

#include "number/chudnovskyseries.h"
#include "number/vastreal.h"

#include <cstdint>

namespace vastreal_internal {

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) (as seriessplit defines them),
// n1 < n2, as handles of precision prec limbs (EXACT: exact), split as seriessplit splits them;
// progress (not null) receives the work units of every range of the splitting as seriessplit
// counts them, in its order. Returns false, forming and counting nothing, when a value could
// need more than prec limbs less a margin (where a product of handles at that precision could
// have been cut), an array more than Memorytreshold words, or a factor would reach Base.
bool exactsplit(uint32_t n1, uint32_t n2, uint32_t prec, vastreal& t, vastreal& q, vastreal* p,
                seriesprogress progress);

} // namespace vastreal_internal
