// Binary splitting of short ranges of the series in exact integers, made into handles once: the
// same values and the same work counts as binsplit, without a handle for every node.
#pragma once

#include "number/vastreal.h"

#include <cstdint>

// The most terms a leaf of the splitting covers.
inline constexpr uint32_t LEAFTERMS = 4;

// T(n1, n2), Q(n1, n2) and, when p is not null, P(n1, n2) (as binsplit defines them), n1 < n2,
// as handles of precision prec limbs, split as binsplit splits them; progress receives the work
// units of every range of the splitting as binsplit counts them, in binsplit's order. Returns
// false, forming and counting nothing, when a value could need more than prec limbs less a
// margin (where a product of handles at that precision could have been cut) or a factor would
// reach Base.
bool exactsplit(uint32_t n1, uint32_t n2, uint32_t prec, vastreal& t, vastreal& q, vastreal* p,
                void (*progress)(uint32_t));
