// diduze digits [method] [base]: computes pi and writes its digits to standard output; usage,
// errors, the parameter report, progress and timing go to standard error.
#include "config/radix.h"
#include "program/commandline.h"
#include "program/stageclock.h"

#include <iomanip>
#include <iostream>

int main(int argc, char** argv) {
  runarguments args;
  if (int status = readarguments(argc, argv, args, std::cerr); status != EXIT_OK) return status;

  selectbase(args.base);
  reportparameters(std::cerr);
  std::cerr << "Calculating pi to " << args.digits << " base-" << Basedigit << " digits"
            << std::endl;

  stageclock total;
  // The pi routines join here.

  std::cerr << std::fixed << "Total CPU time " << std::setprecision(3) << total.cpuseconds()
            << " seconds, total elapsed time " << std::setprecision(0) << total.elapsedseconds()
            << " seconds" << std::endl;
  return EXIT_OK;
}
