// The one failure facility of the library: a broken invariant or a storage failure writes
// "Assertion failed at <source> line <n>: <condition>" to standard error and ends the process
// abnormally. Condition texts are fixed strings, passed in by the caller, not stringised code.
#pragma once

#include "config/sourcewhere.h"

#include <cstdint>

namespace vastreal_internal {

// Source names used in the messages.
inline constexpr const char* SOURCE_DIDUZE = "diduze";
inline constexpr const char* SOURCE_DATASTRU = "datastru";
inline constexpr const char* SOURCE_VASTREAL = "vastreal";
inline constexpr const char* SOURCE_VRSTRUCT = "vrstruct";
inline constexpr const char* SOURCE_VRFUNC = "vrfunc";
inline constexpr const char* SOURCE_CONVOLUT = "convolut";
inline constexpr const char* SOURCE_INIT = "init";
inline constexpr const char* SOURCE_MODINT = "modint";

// Writes the message and aborts. Before it aborts, it runs the clean-up hook (which removes the
// scratch files this run created), so that a failed run leaves nothing behind.
[[noreturn]] void assertionfailed(const char* source, int line, const char* condition);
// The same with one more line after the first, detail (for instance the file and the system's
// reason of a storage failure), when it is not null.
[[noreturn]] void assertionfailed(const char* source, int line, const char* condition,
                                  const char* detail);

// Stops the program unless ok holds. The line reported is the caller's.
inline void vrassert(bool ok, const char* source, const char* condition,
                     sourcewhere where = sourcewhere::current()) {
  if (!ok) [[unlikely]]
    assertionfailed(source, static_cast<int>(where.line()), condition);
}

// The same end when memory ran out: "Assertion failed at <source> line <n>: out of memory for
// <what> of <bytes> bytes", what being a fixed text ("a word array").
[[noreturn]] void allocationfailed(const char* source, int line, const char* what, uint64_t bytes);

// The same end for an allocation through operator new: "Assertion failed in operator new: out
// of memory for <bytes> bytes". diduze's own operator new calls it.
[[noreturn]] void outofmemory(uint64_t bytes);

// A new-handler (std::set_new_handler) for a program using the library: it ends the same way when
// operator new finds no memory, whose size is not known there ("Assertion failed in operator
// new: out of memory").
[[noreturn]] void stopoutofmemory();

// Installs the function that assertionfailed runs before it aborts (null: none).
void setfailurecleanup(void (*cleanup)());

} // namespace vastreal_internal
