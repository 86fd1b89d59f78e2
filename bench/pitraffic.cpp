// pitraffic digits [method] [base]: diduze with the scratch-file traffic of the run written to
// standard error at the end (transfers and bytes, those of the disk transforms included), for
// measuring the out-of-core runs, and the bytes the process left for the device to write (write
// bytes less those cancelled by removing files before their write-out, from /proc/self/io).
// Output and reports are otherwise those of diduze.
#include "program/commandline.h"
#include "program/run.h"
#include "storage/scratchfiles.h"

#include <fstream>
#include <iostream>
#include <string>

using namespace vastreal_internal;

namespace {

// A count of /proc/self/io, or -1 where the system does not report it.
long long processio(const std::string& wanted) {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value;
  while (io >> key >> value)
    if (key == wanted) return value;
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  const int status = rundiduze(argc, argv);
  if (status == EXIT_OK)
    std::cerr << "Scratch-file traffic: " << scratchreads << " reads of " << scratchbytesread
              << " bytes, " << scratchwrites << " writes of " << scratchbyteswritten << " bytes"
              << std::endl;
  const long long written = processio("write_bytes:"),
                  cancelled = processio("cancelled_write_bytes:");
  if (status == EXIT_OK && written >= 0 && cancelled >= 0)
    std::cerr << "Written to the device: " << written - cancelled << " bytes" << std::endl;
  return status;
}
