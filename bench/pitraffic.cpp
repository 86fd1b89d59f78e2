// pitraffic digits [method] [base]: diduze with the scratch-file traffic of the run written to
// standard error at the end (transfers and bytes, those of the disk transforms included), for
// measuring the out-of-core runs. Output and reports are otherwise those of diduze.
#include "program/commandline.h"
#include "program/run.h"
#include "storage/scratchfiles.h"

#include <iostream>

int main(int argc, char** argv) {
  const int status = rundiduze(argc, argv);
  if (status == EXIT_OK)
    std::cerr << "Scratch-file traffic: " << scratchreads << " reads of " << scratchbytesread
              << " bytes, " << scratchwrites << " writes of " << scratchbyteswritten << " bytes"
              << std::endl;
  return status;
}
