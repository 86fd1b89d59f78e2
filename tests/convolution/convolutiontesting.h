// Limb vectors for the convolution tests: conversion to and from GMP integers in radix Base, and
// stores filled and read through the block protocol (in memory or on disk, as the settings say).
#pragma once

#include "config/radix.h"
#include "config/settings.h"
#include "config/threadpool.h"
#include "storage/datastore.h"

#include <gmp.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace vastreal_internal;

namespace convolutiontesting {

using limbs = std::vector<uint64_t>;

// n random limbs below Base with a non-zero leading limb (for n > 0).
inline limbs randomlimbs(uint32_t n, std::mt19937_64& random) {
  limbs v(n);
  for (uint64_t& limb : v) limb = random() % Base;
  if (n) v[0] = std::max<uint64_t>(v[0], 1);
  return v;
}

// Sets NProcessors while it lives, and puts it back.
class threadcount {
public:
  explicit threadcount(uint32_t threads) { NProcessors = threads; }
  ~threadcount() { NProcessors = before; }
  threadcount(const threadcount&) = delete;
  threadcount& operator=(const threadcount&) = delete;

private:
  uint32_t before = NProcessors;
};

// The thread counts the tests compare with one thread: a few more than the machine may have
// too, and counts that cut a vector into unequal blocks.
inline constexpr uint32_t THREADCOUNTS[] = {2, 3, 4, 8};

inline const char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// The integer whose limbs (radix Base, most significant first) are v.
inline void tompz(mpz_t z, const limbs& v) {
  std::string text;
  text.reserve(v.size() * static_cast<size_t>(Basedigits));
  for (uint64_t limb : v) {
    char digits[64];
    for (int32_t i = Basedigits; i-- > 0; limb /= Basedigit) digits[i] = DIGITS[limb % Basedigit];
    text.append(digits, static_cast<size_t>(Basedigits));
  }
  mpz_set_str(z, text.empty() ? "0" : text.c_str(), static_cast<int>(Basedigit));
}

// The limbs of z without leading zero limbs.
inline limbs frommpz(const mpz_t z) {
  std::string text(mpz_sizeinbase(z, static_cast<int>(Basedigit)) + 2, '\0');
  mpz_get_str(text.data(), static_cast<int>(Basedigit), z);
  text.resize(text.find('\0'));
  if (text == "0") return {};
  text.insert(0, (Basedigits - text.size() % Basedigits) % Basedigits, '0');
  limbs v;
  v.reserve(text.size() / Basedigits);
  for (size_t i = 0; i < text.size(); i += Basedigits) {
    uint64_t limb = 0;
    for (int32_t j = 0; j < Basedigits; ++j) {
      const char c = text[i + j];
      limb = limb * Basedigit + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    v.push_back(limb);
  }
  return v;
}

// A store holding the words v, written in blocks (it may be on disk).
inline std::unique_ptr<datastore> makestore(const limbs& v) {
  auto store =
      std::make_unique<datastore>(static_cast<uint32_t>(v.size()), nullptr, AUTOMATIC, false);
  for (uint32_t position = 0; position < v.size(); position += Blocksize) {
    const uint32_t length =
        std::min<uint32_t>(Blocksize, static_cast<uint32_t>(v.size()) - position);
    std::copy_n(v.begin() + position, length, store->prepareblock(position, length));
    store->storeblock();
  }
  return store;
}

inline limbs readstore(datastore* store, uint32_t count) {
  limbs v(count);
  for (uint32_t position = 0; position < count; position += Blocksize) {
    const uint32_t length = std::min(Blocksize, count - position);
    std::copy_n(store->fetchblock(position, length), length, v.begin() + position);
    store->dropblock();
  }
  return v;
}

} // namespace convolutiontesting
