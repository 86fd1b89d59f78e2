// The timing of one stage: processor and elapsed seconds, reported on standard error as
// "<label> took 1.234 seconds CPU time, elapsed time 5 seconds".
#pragma once

#include <ctime>
#include <iosfwd>

class stageclock {
public:
  stageclock() { start(); }
  // Records the calendar time and the processor clock.
  void start();
  double cpuseconds() const;
  double elapsedseconds() const;
  // Writes " took <cpu> seconds CPU time, elapsed time <elapsed> seconds" and an end of line.
  void finish(std::ostream& out) const;

private:
  std::time_t wallstart = 0;
  std::clock_t cpustart = 0;
};
