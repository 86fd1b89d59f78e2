// The AVX2 radix-2 stages, with plain and with scaled tables, against the portable ones, word
// for word, forward and inverse, at every length where the vector code changes its path (span
// 4, the last two spans, the stage of span n / 2, strided twiddles), and the inverse with a
// factor on every word.
#include "convolution/avx2.h"
#include "convolution/radix2.h"
#include "convolution/scramble.h"
#include "convolution/sixstep.h"
#include "convolution/transform.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vastreal_internal;

TEST(Radix2Avx2, SameWordsAsPortable) {
  if (!processorhasavx2()) GTEST_SKIP() << "no AVX2";
  std::mt19937_64 random(testseed());
  for (int prime = 0; prime < 3; ++prime) {
    usemodulus(moduli[prime]);
    for (uint64_t n : {8u, 16u, 32u, 64u, 128u, 1024u, 4096u}) {
      std::vector<modint> table(n), inverse(n), x(n);
      const modint u = rootofunity(modulus, primitiveroots[prime], n, 1);
      const modint v = rootofunity(modulus, primitiveroots[prime], n, -1);
      modint up = 1, vp = 1;
      for (uint64_t i = 0; i < n; ++i, up = modmul(up, u, modulus), vp = modmul(vp, v, modulus)) {
        table[i] = up;
        inverse[i] = vp;
      }
      // Residues near 0 and near m, where the sums and differences wrap, and arbitrary ones.
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t r = random();
        x[i] = i % 3 == 0 ? r % 16 : i % 3 == 1 ? modulus - 1 - r % 16 : r % modulus;
      }
      // The kernels with plain tables, and with the tables scaled by 2^64.
      std::vector<modint> scaledtable(n), scaledinverse(n);
      for (uint64_t i = 0; i < n; ++i) {
        scaledtable[i] = modmul(table[i], 0 - modulus, modulus);
        scaledinverse[i] = modmul(inverse[i], 0 - modulus, modulus);
      }
      std::vector<modint> vector = x, scaled = x, portable = x;
      avx2dif(modulus, vector.data(), table.data(), n);
      avx2difscaled(modulus, scaled.data(), scaledtable.data(), n);
      useavx2 = false;
      radix2transform(modulus, portable.data(), table.data(), nullptr, n, false);
      useavx2 = true;
      for (uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(vector[i], portable[i])
            << "forward, modulus " << modulus << ", n = " << n << ", index " << i;
        ASSERT_EQ(scaled[i], portable[i])
            << "forward scaled, modulus " << modulus << ", n = " << n << ", index " << i;
      }
      // The inverse with a factor on every word too, against the portable one with the factor.
      const modint factor = modulus - 12345;
      std::vector<modint> byfactor = scaled, portablebyfactor = portable;
      avx2dit(modulus, vector.data(), inverse.data(), n);
      avx2ditscaled(modulus, scaled.data(), scaledinverse.data(), n);
      avx2ditscaled(modulus, byfactor.data(), scaledinverse.data(), n, factor);
      useavx2 = false;
      inverseradix2transform(modulus, portable.data(), inverse.data(), nullptr, n, false);
      inverseradix2transform(modulus, portablebyfactor.data(), inverse.data(), scaledinverse.data(),
                             n, factor);
      useavx2 = true;
      for (uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(vector[i], portable[i])
            << "inverse, modulus " << modulus << ", n = " << n << ", index " << i;
        ASSERT_EQ(scaled[i], portable[i])
            << "inverse scaled, modulus " << modulus << ", n = " << n << ", index " << i;
        ASSERT_EQ(byfactor[i], portablebyfactor[i])
            << "inverse with a factor, modulus " << modulus << ", n = " << n << ", index " << i;
        ASSERT_EQ(byfactor[i], modmul(portable[i], factor, modulus))
            << "inverse with a factor, modulus " << modulus << ", n = " << n << ", index " << i;
      }
    }
  }
}
