// pitraffic digits [method] [base]: diduze with the scratch-file traffic of the run written to
// standard error at the end (transfers and bytes, those of the disk transforms included), for
// measuring the out-of-core runs. Output and reports are otherwise those of diduze.
#include "config/radix.h"
#include "number/vastreal.h"
#include "program/borwein.h"
#include "program/chudnovsky.h"
#include "program/commandline.h"
#include "program/gausslegendre.h"
#include "program/stageclock.h"
#include "storage/scratchfiles.h"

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
  {
    vastreal pi = args.method == METHOD_GAUSSLEGENDRE ? gausslegendrepi(args.digits)
                  : args.method == METHOD_BORWEIN     ? borweinpi(args.digits)
                                                      : chudnovskypi(args.digits);
    std::cout << fixednotation << pi << std::endl;
  }

  std::cerr << std::fixed << "Total CPU time " << std::setprecision(3) << total.cpuseconds()
            << " seconds, total elapsed time " << std::setprecision(0) << total.elapsedseconds()
            << " seconds" << std::endl;
  std::cerr << "Scratch-file traffic: " << scratchreads << " reads of " << scratchbytesread
            << " bytes, " << scratchwrites << " writes of " << scratchbyteswritten << " bytes"
            << std::endl;
  return EXIT_OK;
}
