// The two marker values of precisions and counts, shared by every layer and by the public
// header: EXACT, the precision of exact numbers (the same value in limbs and in digits), and
// ALLWORDS, the "-1" of counts, sizes and precision arguments (the operation's default).
// The file depends on nothing, so that the public header can include it alone.
#pragma once

#include <cstdint>

inline constexpr uint32_t EXACT = 0x7FFFFFFF;
inline constexpr uint32_t ALLWORDS = ~0u;
