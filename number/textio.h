// The character alphabet of number text in radixes 2 to 36.
// digitalphabet[d] writes digit d (upper-case letters); digitvalue maps every character code,
// taken as an unsigned byte, to its digit value (letters of either case) or to NODIGIT. Both
// are constant tables, complete before any code of the program runs.
#pragma once

#include <array>
#include <cstdint>

namespace vastreal_internal {

inline constexpr uint64_t NODIGIT = 256; // digitvalue of a character that is no digit

extern const char digitalphabet[37];
extern const std::array<uint64_t, 256> digitvalue;

} // namespace vastreal_internal
