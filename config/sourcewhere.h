// sourcewhere: the caller's source position for the assertion facility. It is
// std::source_location where the standard library provides it; clang 14 with libstdc++ 12 lacks
// the builtin behind it (the library then declares nothing), and there it is built from the
// builtins clang 14 has, with the part the assertions use (the caller's line).
#pragma once

#include <cstdint>
#include <source_location>

namespace vastreal_internal {

#if defined(__cpp_lib_source_location)
using sourcewhere = std::source_location;
#else
struct sourcewhere {
  static constexpr sourcewhere current(uint_least32_t line = __builtin_LINE(),
                                       const char* file = __builtin_FILE()) noexcept {
    sourcewhere where;
    where.lineno = line;
    where.filename = file;
    return where;
  }
  constexpr uint_least32_t line() const noexcept { return lineno; }
  constexpr const char* file_name() const noexcept { return filename; }

private:
  uint_least32_t lineno = 0;
  const char* filename = "";
};
#endif

} // namespace vastreal_internal
