/* Generates function_reference.txt: values of the library's functions computed once with MPFR,
 * as an independent oracle for the tests. Build and run (needs libmpfr-dev):
 *   cc -O2 make_function_reference.c -lmpfr -lgmp -lm -o /tmp/mkref && /tmp/mkref > function_reference.txt
 * Each line: function radix digits x_num x_den [y_num y_den] sign exponent digits
 * The arguments are x_num / x_den (and y) with x_den a power of two, so they are exact in radix
 * 2, 10 and 16. The value is sign * 0.digits * radix^exponent, truncated toward zero, digits in
 * lower case, with ten digits more than asked for. */
#include <math.h>
#include <mpfr.h>
#include <stdio.h>
#include <string.h>

struct argument {
  long num, den;
};

struct entry {
  const char* name;
  int arity;
  struct argument x, y;
};

static const struct entry entries[] = {
    {"log", 1, {2, 1}}, {"log", 1, {1, 2}}, {"log", 1, {1000, 1}}, {"log", 1, {17, 16}},
    {"log", 1, {3, 1048576}}, {"log", 1, {123456789, 1}},
    {"exp", 1, {1, 2}}, {"exp", 1, {-1, 2}}, {"exp", 1, {10, 1}}, {"exp", 1, {-10, 1}},
    {"exp", 1, {100, 1}}, {"exp", 1, {17, 16}},
    {"agm", 2, {1, 1}, {2, 1}}, {"agm", 2, {1, 1}, {1, 1024}}, {"agm", 2, {3, 2}, {1000, 1}},
    {"pow", 2, {2, 1}, {1, 2}}, {"pow", 2, {3, 2}, {-5, 4}}, {"pow", 2, {10, 1}, {17, 16}},
    {"pow", 2, {1, 1024}, {3, 1}},
    {"sinh", 1, {1, 2}}, {"sinh", 1, {-3, 1}}, {"sinh", 1, {20, 1}},
    {"cosh", 1, {1, 2}}, {"cosh", 1, {-3, 1}}, {"cosh", 1, {20, 1}},
    {"tanh", 1, {1, 2}}, {"tanh", 1, {-3, 1}}, {"tanh", 1, {1, 1024}},
    {"asinh", 1, {-1, 1}}, {"asinh", 1, {1, 2}}, {"asinh", 1, {1000, 1}},
    {"acosh", 1, {2, 1}}, {"acosh", 1, {-2, 1}}, {"acosh", 1, {17, 16}},
    {"atanh", 1, {1, 2}}, {"atanh", 1, {-3, 4}}, {"atanh", 1, {1, 1024}},
    {"pi", 0, {0, 1}},
};

static void setarg(mpfr_t r, struct argument a) {
  mpfr_set_si(r, a.num, MPFR_RNDN);
  mpfr_div_si(r, r, a.den, MPFR_RNDN); /* exact: the denominator is a power of two */
}

static void evaluate(const struct entry* e, mpfr_t r, mpfr_t x, mpfr_t y) {
  if (!strcmp(e->name, "log")) mpfr_log(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "exp")) mpfr_exp(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "agm")) mpfr_agm(r, x, y, MPFR_RNDZ);
  else if (!strcmp(e->name, "pow")) mpfr_pow(r, x, y, MPFR_RNDZ);
  else if (!strcmp(e->name, "sinh")) mpfr_sinh(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "cosh")) mpfr_cosh(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "tanh")) mpfr_tanh(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "asinh")) mpfr_asinh(r, x, MPFR_RNDZ);
  else if (!strcmp(e->name, "acosh")) {
    /* acosh of a negative x is the negated acosh of -x */
    mpfr_abs(x, x, MPFR_RNDN);
    mpfr_acosh(r, x, MPFR_RNDZ);
    if (e->x.num < 0) mpfr_neg(r, r, MPFR_RNDN);
  } else if (!strcmp(e->name, "atanh")) mpfr_atanh(r, x, MPFR_RNDZ);
  else mpfr_const_pi(r, MPFR_RNDZ);
}

static void writevalue(const struct entry* e, int radix, int digits) {
  const int wanted = digits + 10;
  /* bits for the digits wanted plus a margin against the truncation of the last one */
  const mpfr_prec_t bits = (mpfr_prec_t)ceil(wanted * log2((double)radix)) + 128;
  mpfr_t r, x, y;
  mpfr_inits2(bits, r, x, y, (mpfr_ptr)0);
  setarg(x, e->x);
  setarg(y, e->y);
  evaluate(e, r, x, y);
  mpfr_exp_t exponent;
  char* text = mpfr_get_str(NULL, &exponent, radix, (size_t)wanted, r, MPFR_RNDZ);
  const char* digitsonly = text[0] == '-' ? text + 1 : text;
  printf("%s %d %d %ld %ld", e->name, radix, digits, e->x.num, e->x.den);
  if (e->arity == 2) printf(" %ld %ld", e->y.num, e->y.den);
  printf(" %d %ld %s\n", text[0] == '-' ? -1 : 1, (long)exponent, digitsonly);
  mpfr_free_str(text);
  mpfr_clears(r, x, y, (mpfr_ptr)0);
}

int main(void) {
  const struct {
    int radix, digits;
  } runs[] = {{10, 50}, {10, 500}, {10, 5000}, {2, 500}, {16, 500}};
  for (size_t k = 0; k < sizeof runs / sizeof runs[0]; ++k)
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i)
      writevalue(&entries[i], runs[k].radix, runs[k].digits);
  /* What the example program of the README prints: e and ln 2 to 1000 decimal digits. */
  static const struct entry example[] = {{"exp", 1, {1, 1}}, {"log", 1, {2, 1}}};
  for (size_t i = 0; i < sizeof example / sizeof example[0]; ++i) writevalue(&example[i], 10, 1000);
  return 0;
}
