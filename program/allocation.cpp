// The global allocation functions of the diduze executable (not of the library, and not of the
// tests): an allocation through operator new that finds no memory stops with the assertion
// facility, naming its bytes, and the scratch files go; no exception is thrown. Blocks come from
// malloc and go back to free, so every form of new and delete here pairs with every other; the
// aligned forms stay the standard library's, which pair among themselves. The nothrow forms
// still return null, as the library's start-up expects of its workspace.
#include "config/assertion.h"

#include <cstdlib>
#include <new>

using namespace vastreal_internal;

namespace {

// A block of bytes (at least one) from malloc, after the installed new-handler, if any, had its
// turns; null when there is none and no memory.
void* allocate(std::size_t bytes) {
  for (;;) {
    if (void* p = std::malloc(bytes > 0 ? bytes : 1)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) return nullptr;
    handler();
  }
}

void* allocateorstop(std::size_t bytes) {
  void* p = allocate(bytes);
  if (!p) [[unlikely]]
    outofmemory(bytes);
  return p;
}

} // namespace

void* operator new(std::size_t bytes) {
  return allocateorstop(bytes);
}
void* operator new[](std::size_t bytes) {
  return allocateorstop(bytes);
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocate(bytes);
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
