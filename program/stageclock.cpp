// Stage timing lines.
#include "program/stageclock.h"

#include <iomanip>
#include <ostream>

// Sets the zero point that later readings subtract, so calling it again restarts the stage.
void stageclock::start() {
  wallstart = std::time(nullptr);
  cpustart = std::clock();
}

double stageclock::cpuseconds() const {
  // Covers all threads of the process, so it can exceed the elapsed time.
  return static_cast<double>(std::clock() - cpustart) / CLOCKS_PER_SEC;
}

double stageclock::elapsedseconds() const {
  return std::difftime(std::time(nullptr), wallstart);
}

void stageclock::finish(std::ostream& out) const {
  // The stream keeps fixed notation and precision 0 afterwards.
  out << std::fixed << " took " << std::setprecision(3) << cpuseconds()
      << " seconds CPU time, elapsed time " << std::setprecision(0) << elapsedseconds()
      << " seconds" << std::endl;
}
