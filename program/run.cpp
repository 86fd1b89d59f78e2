// The run of diduze: arguments, radix, report, the chosen method, the digits and the total
// timing line. A failed write of the digits ends the run with EXIT_OUTPUT and one line naming
// the system's reason, after the scratch files are gone.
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

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>

#include <fcntl.h>

using namespace vastreal_internal;

namespace {

// A standard descriptor closed at the start (diduze 1000 >&-) would go to the first scratch file
// opened, and the digits or messages written to it would land in that file. Each closed one is
// opened on /dev/null, read-only, so that writing to it fails as it would have.
void holdstandarddescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is this one: the lower ones are open by now.
    open("/dev/null", O_RDONLY);
  }
}

// Writes the digits and an end of line to standard output and flushes it. Returns 0 when every
// byte reached the output, else the system's error number of the failed write (EIO if the
// failure left none).
int writedigits(const vastreal& pi) {
  errno = 0;
  std::cout << fixednotation << pi << std::endl;
  if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

} // namespace

int rundiduze(int argc, const char* const* argv) {
  holdstandarddescriptors();
  runarguments args;
  if (int status = readarguments(argc, argv, args, std::cerr); status != EXIT_OK) return status;

  removescratchfilesonsignal();
  selectbase(args.base);
  if (int status = checkdigits(args, std::cerr); status != EXIT_OK) return status;
  reportparameters(std::cerr);
  std::cerr << "Calculating pi to " << args.digits << " base-" << Basedigit << " digits"
            << std::endl;

  stageclock total;
  {
    vastreal pi = args.method == METHOD_GAUSSLEGENDRE ? gausslegendrepi(args.digits)
                  : args.method == METHOD_BORWEIN     ? borweinpi(args.digits)
                                                      : chudnovskypi(args.digits);
    const printcheck check(std::cout, pi, args.digits); // stops before any digit unless plausible
    // A failed write is the output's fault, not the number's: it is reported before the count.
    if (int error = writedigits(pi); error != 0) {
      std::cerr << "Cannot write the digits: " << std::strerror(error) << std::endl;
      return EXIT_OUTPUT;
    }
    check.expectwritten(); // stops unless the planned number of characters went out
  } // pi is released here; the series constants go in the library's exit sequence

  std::cerr << std::fixed << "Total CPU time " << std::setprecision(3) << total.cpuseconds()
            << " seconds, total elapsed time " << std::setprecision(0) << total.elapsedseconds()
            << " seconds" << std::endl;
  return EXIT_OK;
}
