// Forced into every unit of the fuzz build: clang 14 lacks the builtin behind the standard
// library's std::source_location, which then declares nothing; this supplies the part the
// assertion facility uses (the caller's line) from the builtins clang 14 has.
#pragma once

#include <cstdint>
#include <source_location>

#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
  static constexpr source_location current(uint_least32_t line = __builtin_LINE(),
                                           const char* file = __builtin_FILE()) noexcept {
    source_location where;
    where.lineno = line;
    where.filename = file;
    return where;
  }
  constexpr uint_least32_t line() const noexcept { return lineno; }
  constexpr uint_least32_t column() const noexcept { return 0; }
  constexpr const char* file_name() const noexcept { return filename; }
  constexpr const char* function_name() const noexcept { return ""; }

private:
  uint_least32_t lineno = 0;
  const char* filename = "";
};
} // namespace std
#endif
