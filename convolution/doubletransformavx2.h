// The four-lane (AVX2 and FMA) kernels of the double-precision transforms, which the entry
// points of doubletransform.h call where the processor has no AVX-512, and the twiddle tables of
// these transforms. The tables live in the twiddle cache, made by this unit on first use and only
// read after that; the eight-lane kernels (doubletransformavx512.h) read the same tables.
#pragma once

#include "config/threadpool.h"
#include "convolution/doubletransform.h"

#include <algorithm>
#include <cstdint>

namespace vastreal_internal {

namespace doubleprime {

// Spans and thirds up to these lengths take their twiddles from full tables.
constexpr uint64_t FULLSPAN = uint64_t{1} << 15;
constexpr uint64_t FULLTHIRD = uint64_t{1} << 14;
// The length of the short table of powers below a full one.
constexpr uint64_t LOWCOUNT = 1024;

// The twiddles u^j, j < count, of one step: from a full table, or as high[j / LOWCOUNT]
// low[j % LOWCOUNT] (count a multiple of LOWCOUNT). Every entry is a signed residue within p / 2.
struct twiddles {
  const double* full = nullptr;
  const double* high = nullptr;
  const double* low = nullptr;
};

// Parts of a transform from this many words are tasks of their own where threads are free
// (each works on its own words; the tables are only read).
constexpr uint64_t TASKBLOCK = 32768;
// A stage (or a pass over the words) of this many butterflies, twice over, is cut into blocks
// of them for the threads its part of the transform has: the butterflies are independent, so
// the words do not depend on the cut. A multiple of LOWCOUNT, so that every block starts on a
// row of a short table.
constexpr uint64_t STAGEGRAIN = 16384;
static_assert(STAGEGRAIN % LOWCOUNT == 0, "stage blocks start on a row of the short table");

// f(q, share) for the parts q < count of length words each (halves, quarters or thirds of a
// transform), at once where threads are free; share: the threads of the share that part q may
// use for its own stages (at least 1). Both kernels' transforms split through it.
template <class F> void eachpart(int count, uint64_t length, uint32_t share, const F& f) {
  const auto partshare = [&](int q) {
    const uint32_t n = static_cast<uint32_t>(count);
    return std::max<uint32_t>(1, share / n + (static_cast<uint32_t>(q) < share % n ? 1 : 0));
  };
  if (length >= TASKBLOCK && poolthreads() > 1) {
    parallelfor(static_cast<uint32_t>(count),
                [&](uint32_t q) { f(static_cast<int>(q), partshare(static_cast<int>(q))); });
    return;
  }
  for (int q = 0; q < count; ++q) f(q, partshare(q));
}

// f(j, count) for blocks [j, j + count) of [0, m), every j a multiple of LOWCOUNT, at once on up
// to share threads; one block [0, m) on the calling thread below 2 STAGEGRAIN or with one
// thread. Stages cut through it have m a multiple of LOWCOUNT.
template <class F> void stageblocks(uint64_t m, uint32_t share, const F& f) {
  const uint64_t blocks = share <= 1 || m < 2 * STAGEGRAIN
                              ? 1
                              : std::min<uint64_t>({share, poolthreads(), m / STAGEGRAIN});
  if (blocks <= 1) {
    f(uint64_t{0}, m);
    return;
  }
  const auto start = [&](uint64_t b) {
    return b == blocks ? m : m / blocks * b / LOWCOUNT * LOWCOUNT;
  };
  parallelfor(static_cast<uint32_t>(blocks), [&](uint32_t b) {
    const uint64_t j = start(b);
    f(j, start(b + 1) - j);
  });
}

// The full table of prime k up to span n / 2: table[m + j] = w_2m^j (j < m, m < n), inverse
// roots for inverse. It grows as longer spans are asked for.
const double* spantable(int k, bool inverse, uint64_t n);
// The twiddles of the stage of span m of prime k; full holds spantable up to min(n, 2 FULLSPAN).
twiddles spantwiddles(int k, bool inverse, uint64_t m, const double* full);
// The twiddles tw from u^j on: j a multiple of LOWCOUNT where tw is short.
inline twiddles twiddlesfrom(const twiddles& tw, uint64_t j) {
  if (tw.full) return {tw.full + j, nullptr, nullptr};
  return {nullptr, tw.high + j / LOWCOUNT, tw.low};
}
// The radix-3 twiddles of prime k for the third `third`: w^j (second = false) or w^2j.
twiddles thirdtwiddles(int k, bool inverse, uint64_t third, bool second);

} // namespace doubleprime

// The kernels behind doubleproducttransform, doubleinverseproducttransform, doublemultiplyinto
// and doubletocolumns (doubletransform.h), with the same requirements.
void avx2doubleproducttransform(uint64_t* data, const uint64_t* src, uint64_t offset,
                                uint64_t count, int prime, uint64_t n);
void avx2doubleinverseproducttransform(uint64_t* data, int prime, uint64_t n);
void avx2doubleresiduetransform(uint64_t* data, int prime, uint64_t n);
void avx2doublemultiplyinto(uint64_t* acc, const uint64_t* x, const uint64_t* y, uint64_t n,
                            int prime, int32_t mode);
void avx2doubletocolumns(uint64_t* const r[NDOUBLEPRIMES], int primes, uint64_t count, uint64_t n,
                         bool signedsum);

} // namespace vastreal_internal
