// Whether this unit is built under AddressSanitizer: VASTREAL_ADDRESSSANITIZER is 1 or 0 (g++
// says so by __SANITIZE_ADDRESS__, clang by __has_feature). Code that must behave differently
// under the sanitizer (memory it cannot watch, limits its shadow memory cannot meet) tests it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VASTREAL_ADDRESSSANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VASTREAL_ADDRESSSANITIZER 1
#endif
#endif
#ifndef VASTREAL_ADDRESSSANITIZER
#define VASTREAL_ADDRESSSANITIZER 0
#endif
