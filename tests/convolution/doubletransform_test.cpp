// The double-precision transforms: which batches they take, and the column values they give
// back at the edges of their range (the products themselves are checked against GMP through
// productsums and the convolution tests).
#include "convolution/doubletransform.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

long double primeproduct() {
  return static_cast<long double>(DOUBLEPRIMES[0]) * DOUBLEPRIMES[1] * DOUBLEPRIMES[2];
}

uint64_t asword(double x) {
  uint64_t w;
  std::memcpy(&w, &x, sizeof w);
  return w;
}

uint64_t modword(const mpz_t x, uint64_t m) {
  mpz_t r;
  mpz_init(r);
  mpz_set_ui(r, m);
  mpz_fdiv_r(r, x, r);
  const uint64_t w = mpz_get_ui(r);
  mpz_clear(r);
  return w;
}

} // namespace

TEST(Doubletransforms, LengthsAndBoundsTheyTake) {
  const long double q = primeproduct();
  struct row {
    uint64_t n;
    long double bound;
    bool signedsum, fits;
  } rows[] = {
      {64, 1, false, true},
      {96, 1, true, true},
      {DOUBLEMAXLENGTH, 1, false, true},
      {3 << 20, 1, false, true},
      {32, 1, false, false},                  // too short
      {2 * DOUBLEMAXLENGTH, 1, false, false}, // too long
      {80, 1, false, false},                  // neither 2^k nor 3 2^k
      {320, 1, false, false},                 // 5 2^6
      {1024, q * 0.99L, false, true},
      {1024, q * 0.99L, true, false}, // a signed sum has half the room
      {1024, q * 0.49L, true, true},
      {1024, q, false, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(doubletransformsfit(r.n, r.bound, r.signedsum), r.fits)
        << r.n << " " << static_cast<double>(r.bound / q) << " Q, signed " << r.signedsum;
}

// Column values c from 0 to Q - 1 (unsigned) and from -(Q - 1) / 2 to (Q - 1) / 2 (signed),
// given as the residues an inverse transform leaves (c n modulo each prime, anywhere in
// (-2p, 2p)), come back as the words of c (modulo 2^192).
TEST(Doubletransforms, ColumnValuesAtTheEdgesOfTheirRange) {
  if (!processorhasfma()) GTEST_SKIP() << "no AVX2 and FMA";
  constexpr uint64_t n = 64;
  mpz_t q, half, c, t;
  mpz_inits(q, half, c, t, nullptr);
  mpz_set_ui(q, DOUBLEPRIMES[0]);
  mpz_mul_ui(q, q, DOUBLEPRIMES[1]);
  mpz_mul_ui(q, q, DOUBLEPRIMES[2]);
  mpz_fdiv_q_2exp(half, q, 1);
  for (bool signedsum : {false, true}) {
    // The values: the ends of the range and their neighbours, and values around 2^k.
    std::vector<std::vector<uint64_t>> r(3, std::vector<uint64_t>(n));
    mpz_t values[n];
    for (uint64_t i = 0; i < n; ++i) {
      mpz_init(values[i]);
      const uint64_t kind = i % 8, step = i / 8;
      if (signedsum) {
        // -(Q - 1) / 2 + step, (Q - 1) / 2 - step, -step, step, then +-2^(64 + 10 step).
        switch (kind) {
        case 0:
          mpz_neg(values[i], half);
          mpz_add_ui(values[i], values[i], step);
          break;
        case 1:
          mpz_sub_ui(values[i], half, step);
          break;
        case 2:
          mpz_set_si(values[i], -static_cast<long>(step));
          break;
        case 3:
          mpz_set_ui(values[i], step);
          break;
        case 4:
          mpz_ui_pow_ui(values[i], 2, 64 + 10 * step);
          mpz_neg(values[i], values[i]);
          break;
        default:
          mpz_ui_pow_ui(values[i], 2, 60 + 11 * step);
          break;
        }
      } else {
        switch (kind) {
        case 0:
          mpz_sub_ui(values[i], q, 1 + step);
          break;
        case 1:
          mpz_add_ui(values[i], half, step);
          break;
        case 2:
          mpz_sub_ui(values[i], half, step);
          break;
        case 3:
          mpz_set_ui(values[i], step);
          break;
        default:
          mpz_ui_pow_ui(values[i], 2, 60 + 11 * step);
          mpz_sub_ui(values[i], values[i], kind);
          break;
        }
      }
      for (int k = 0; k < NDOUBLEPRIMES; ++k) {
        const uint64_t p = DOUBLEPRIMES[k];
        mpz_mul_ui(t, values[i], n);
        const uint64_t residue = modword(t, p);
        // Spread over (-2p, 2p): residue - p, residue, residue + p in turn.
        const int64_t shift = static_cast<int64_t>(i % 3) - 1;
        r[k][i] = asword(static_cast<double>(residue) +
                         static_cast<double>(shift) * static_cast<double>(p));
      }
    }
    doubletocolumns(r[0].data(), r[1].data(), r[2].data(), n, n, signedsum);
    for (uint64_t i = 0; i < n; ++i) {
      // c modulo 2^192, word by word.
      mpz_fdiv_r_2exp(t, values[i], 192);
      for (int k = 0; k < 3; ++k) {
        mpz_fdiv_r_2exp(c, t, 64);
        EXPECT_EQ(r[k][i], mpz_get_ui(c))
            << "column " << i << " word " << k << (signedsum ? ", signed" : "");
        mpz_fdiv_q_2exp(t, t, 64);
      }
      mpz_clear(values[i]);
    }
  }
  mpz_clears(q, half, c, t, nullptr);
}
