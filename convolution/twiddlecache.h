// The one cache of the tables of roots of unity that transforms keep from call to call: for
// every prime (the three 64-bit primes and the four double-precision primes), kind of table,
// direction and length. A table's contents follow from its key alone, so it is made once and
// then only read.
//
// Threads: look-ups run from any thread without a lock. A table is made outside the cache by
// the thread that first misses it and then published: a published table never changes and
// stays until exit, so a pointer into it stays valid for the run. Two threads that miss the
// same key at once both make it; the first to publish wins and the other's copy is dropped
// (both are the same values). A longer table of the same key (a table that grows with the
// lengths asked for) is published beside the shorter one, which stays for its readers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vastreal_internal {

enum class twiddlekind : uint8_t {
  root,           // one word: the root of unity of order length
  powers,         // u^i, i < max(1, length / 2), u of order length
  scaledpowers,   // the same times 2^64 modulo the prime (AVX2 kernels)
  radix3,         // 2^64 scale w^j (part 0), 2^64 scale w^2j (part 1), j < length, w^(3 length) = 1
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

// A published table and the key it was made for.
template <class T> struct twiddletable {
  twiddlekey key;
  std::vector<T> values;
};

// The published table of key with at least minsize values (the longest one, when several are),
// or null. T is uint64_t or double. requires key.prime one of the seven transform primes.
template <class T> const twiddletable<T>* findtwiddles(const twiddlekey& key, uint64_t minsize = 0);

// Publishes values as key's table and returns the published table: this one, or the one another
// thread published first with at least as many values (values is then dropped). A table that
// would pass the cache's fixed room stops with the assertion facility.
template <class T>
const twiddletable<T>& publishtwiddles(const twiddlekey& key, std::vector<T>&& values);

// The values of key's table: the published ones, or those make(std::vector<T>&) fills, then
// published. make may look up other tables.
template <class T, class F>
const std::vector<T>& cachedtwiddles(const twiddlekey& key, const F& make) {
  if (const twiddletable<T>* t = findtwiddles<T>(key)) return t->values;
  std::vector<T> values;
  make(values);
  return publishtwiddles<T>(key, std::move(values)).values;
}
template <class F> const std::vector<uint64_t>& wordtwiddles(const twiddlekey& key, const F& make) {
  return cachedtwiddles<uint64_t>(key, make);
}
template <class F> const std::vector<double>& doubletwiddles(const twiddlekey& key, const F& make) {
  return cachedtwiddles<double>(key, make);
}

} // namespace vastreal_internal
