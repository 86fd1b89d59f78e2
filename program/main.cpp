// diduze digits [method] [base]: computes pi and writes its digits to standard output; usage,
// errors, the parameter report, progress and timing go to standard error.
#include "program/run.h"

int main(int argc, char** argv) {
  return rundiduze(argc, argv);
}
