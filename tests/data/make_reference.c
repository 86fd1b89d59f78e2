/* Writes the reference digits of pi used by the program tests: pi_base<R>.txt holds the integer
 * part, a point and the first F fraction digits of pi in radix R, upper-case, truncated (not
 * rounded), and an end of line. F is 100000 for radix 10 and 10000 for radixes 2, 3, 8, 16, 30
 * and 36.
 *
 * Build and run once (MPFR is needed only here, not by the tests):
 *   cc -O2 -o make_reference make_reference.c -lmpfr -lgmp && ./make_reference
 */
#include <math.h>
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Digits computed beyond the ones kept, so that the cut is a truncation of pi itself. */
#define EXTRADIGITS 16
#define EXTRABITS 128

static int writereference(int radix, long fraction) {
  long wanted = fraction + EXTRADIGITS;
  mpfr_prec_t bits = (mpfr_prec_t)ceil((double)wanted * log2((double)radix)) + EXTRABITS;
  mpfr_t x;
  mpfr_init2(x, bits);
  /* Rounded toward zero at every stage: x <= pi, and the digits of x are truncated. */
  mpfr_const_pi(x, MPFR_RNDZ);
  mpfr_exp_t point;
  /* A negative radix asks for upper-case letters. */
  char* digits = mpfr_get_str(NULL, &point, -radix, (size_t)wanted, x, MPFR_RNDZ);
  if (!digits || point < 1 || (long)strlen(digits) < point + fraction) {
    fprintf(stderr, "radix %d: no digits\n", radix);
    return 1;
  }
  char name[32];
  snprintf(name, sizeof name, "pi_base%d.txt", radix);
  FILE* out = fopen(name, "w");
  if (!out) {
    perror(name);
    return 1;
  }
  fprintf(out, "%.*s.%.*s\n", (int)point, digits, (int)fraction, digits + point);
  fclose(out);
  mpfr_free_str(digits);
  mpfr_clear(x);
  return 0;
}

int main(void) {
  static const int radixes[] = {2, 3, 8, 16, 30, 36};
  int failed = writereference(10, 100000);
  for (size_t i = 0; i < sizeof radixes / sizeof radixes[0]; ++i)
    failed |= writereference(radixes[i], 10000);
  return failed;
}
