// The one cache of the tables of roots of unity that transforms keep from call to call: for
// every prime (the three 64-bit primes and the four double-precision primes), kind of table,
// direction and length. A table's contents follow from its key alone, so it is made once and
// then only read; each key has a slot of its own, fixed by the prime, kind, direction and
// length, and a key with another root or scale in that slot makes the table again.
//
// A reference to a table stays valid while no other key takes its slot (the transforms that
// hold one make no other table of the same slot meanwhile).
#pragma once

#include <cstdint>
#include <vector>

enum class twiddlekind : uint8_t {
  root,           // one word: the root of unity of order length
  powers,         // u^i, i < max(1, length / 2), u of order length
  scaledpowers,   // the same times 2^64 modulo the prime (AVX2 kernels)
  radix3,         // scale w^j then scale w^(2j), j < length, times 2^64 (w of order 3 length)
  doublespans,    // double primes: w_2s^j (j < s) for every span s below length, in one table
  doublespanlow,  // double primes: u^i, i < a short count, u of order 2 length
  doublespanhigh, // double primes: u^(i count) for the same u
  doublethird,    // double primes: w^j then w^(2j), j < length, w of order 3 length
  doublethirdlow, // double primes: the short tables of w (part 0) and of w^2 (part 1)
  doublethirdhigh,
  count
};

struct twiddlekey {
  uint64_t prime = 0;  // the modulus of every entry
  uint64_t root = 0;   // the primitive root the table derives from (0: fixed by the prime)
  uint64_t length = 0; // 2^j or 3 * 2^j; the order, span or third the table serves
  uint64_t scale = 0;  // a factor every entry carries (1: none)
  twiddlekind kind = twiddlekind::root;
  int8_t direction = 0; // 1 forward, 0 inverse
  int8_t part = 0;      // a second table of the same kind and length
  bool operator==(const twiddlekey&) const = default;
};

// A table and the key it was made for. values is empty after a (re)assignment of the slot: the
// caller fills it.
template <class T> struct twiddletable {
  twiddlekey key;
  std::vector<T> values;
};

// The table of key in its slot; a slot held by another key is emptied for this one first.
// requires key.prime one of the six transform primes.
twiddletable<uint64_t>& wordtwiddles(const twiddlekey& key);
twiddletable<double>& doubletwiddles(const twiddlekey& key);
