// The run of diduze: arguments, radix, report, the chosen method, the digits and the total
// timing line.
#include "program/run.h"

#include "config/radix.h"
#include "number/vastreal.h"
#include "program/borwein.h"
#include "program/chudnovsky.h"
#include "program/commandline.h"
#include "program/gausslegendre.h"
#include "program/interruption.h"
#include "program/plausibility.h"
#include "program/stageclock.h"

#include <iomanip>
#include <iostream>

int rundiduze(int argc, const char* const* argv) {
  runarguments args;
  if (int status = readarguments(argc, argv, args, std::cerr); status != EXIT_OK) return status;

  removescratchfilesonsignal();
  selectbase(args.base);
  reportparameters(std::cerr);
  std::cerr << "Calculating pi to " << args.digits << " base-" << Basedigit << " digits"
            << std::endl;

  stageclock total;
  {
    vastreal pi = args.method == METHOD_GAUSSLEGENDRE ? gausslegendrepi(args.digits)
                  : args.method == METHOD_BORWEIN     ? borweinpi(args.digits)
                                                      : chudnovskypi(args.digits);
    const printcheck check(std::cout, pi, args.digits); // stops before any digit unless plausible
    std::cout << fixednotation << pi << std::endl;
    check.expectwritten(); // stops unless the planned number of characters went out
  } // pi is released here; the series constants go in the library's exit sequence

  std::cerr << std::fixed << "Total CPU time " << std::setprecision(3) << total.cpuseconds()
            << " seconds, total elapsed time " << std::setprecision(0) << total.elapsedseconds()
            << " seconds" << std::endl;
  return EXIT_OK;
}
