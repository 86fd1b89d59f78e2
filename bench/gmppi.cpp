// A peer for the benchmark: pi to a number of decimal digits with GMP, by the same Chudnovsky
// series summed with exact integer binary splitting, one integer square root and one integer
// division:
//   pi = 426880 sqrt(10005) Q(0, N) / T(0, N),
// with p(n) = (6n-5)(2n-1)(6n-1), q(n) = n^3 640320^3 / 24, a(n) = (-1)^n (13591409 +
// 545140134 n) (p(0) = q(0) = 1), and for a range [n1, n2) split at m:
//   P = P1 P2, Q = Q1 Q2, T = T1 Q2 + P1 T2.
// Writes "3.1415..." (the digit count given, truncated) and an end of line to standard output,
// and its processor time to standard error.
//
//   gmppi digits
#include <gmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr unsigned long A = 13591409;
constexpr unsigned long B = 545140134;
constexpr unsigned long C = 10939058860032000; // 640320^3 / 24
constexpr unsigned long SQRTARGUMENT = 10005;  // 640320 = 8^2 * 10005 under the root
constexpr unsigned long FACTOR = 426880;       // 12 / 640320^(3/2) = 1 / (426880 sqrt(10005))
// Decimal digits per term: log10(640320^3 / 1728).
constexpr double DIGITSPERTERM = 14.181647462725477;
// Digits computed beyond the ones written, then cut off.
constexpr unsigned long GUARDDIGITS = 20;

struct integer {
  mpz_t v;
  integer() { mpz_init(v); }
  ~integer() { mpz_clear(v); }
  integer(const integer&) = delete;
  integer& operator=(const integer&) = delete;
};

// P, Q and T over the terms n1 <= n < n2; P only when wantp (the rightmost branch needs none).
void split(unsigned long n1, unsigned long n2, integer& p, integer& q, integer& t, bool wantp) {
  if (n2 - n1 == 1) {
    unsigned long n = n1;
    if (n == 0) {
      mpz_set_ui(p.v, 1);
      mpz_set_ui(q.v, 1);
    } else {
      mpz_set_ui(p.v, 6 * n - 5);
      mpz_mul_ui(p.v, p.v, 2 * n - 1);
      mpz_mul_ui(p.v, p.v, 6 * n - 1);
      mpz_set_ui(q.v, C);
      mpz_mul_ui(q.v, q.v, n);
      mpz_mul_ui(q.v, q.v, n);
      mpz_mul_ui(q.v, q.v, n);
    }
    mpz_set_ui(t.v, B);
    mpz_mul_ui(t.v, t.v, n);
    mpz_add_ui(t.v, t.v, A);
    mpz_mul(t.v, t.v, p.v);
    if (n % 2 == 1) mpz_neg(t.v, t.v);
    return;
  }
  unsigned long m = n1 + (n2 - n1) / 2;
  integer p2, q2, t2;
  split(n1, m, p, q, t, true);
  split(m, n2, p2, q2, t2, wantp);
  mpz_mul(t.v, t.v, q2.v);
  mpz_addmul(t.v, p.v, t2.v);
  mpz_mul(q.v, q.v, q2.v);
  if (wantp) mpz_mul(p.v, p.v, p2.v);
}

} // namespace

int main(int argc, char** argv) {
  long digits = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (digits < 1) {
    std::fprintf(stderr, "USAGE: gmppi digits\n");
    return 2;
  }
  std::clock_t start = std::clock();

  // 1. The series over enough terms for the digits and the guard.
  unsigned long terms = static_cast<unsigned long>((digits + GUARDDIGITS) / DIGITSPERTERM) + 2;
  integer p, q, t;
  split(0, terms, p, q, t, false);

  // 2. pi 10^e = 426880 sqrt(10005 10^(2e)) Q / T, e = digits - 1 + guard.
  unsigned long e = static_cast<unsigned long>(digits) - 1 + GUARDDIGITS;
  integer root, scale;
  mpz_ui_pow_ui(scale.v, 10, 2 * e);
  mpz_mul_ui(root.v, scale.v, SQRTARGUMENT);
  mpz_sqrt(root.v, root.v);
  mpz_mul(q.v, q.v, root.v);
  mpz_mul_ui(q.v, q.v, FACTOR);
  mpz_tdiv_q(q.v, q.v, t.v);
  // 3. Cut the guard digits.
  mpz_ui_pow_ui(scale.v, 10, GUARDDIGITS);
  mpz_tdiv_q(q.v, q.v, scale.v);

  char* text = mpz_get_str(nullptr, 10, q.v);
  std::string out(text);
  void (*release)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(text, out.size() + 1);
  std::fputs(out.substr(0, 1).c_str(), stdout);
  if (out.size() > 1) {
    std::fputc('.', stdout);
    std::fputs(out.c_str() + 1, stdout);
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::fprintf(stderr, "gmppi: %ld digits, %.3f seconds CPU time\n", digits,
               static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  return 0;
}
