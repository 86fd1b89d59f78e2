// Shared by the pi tests: running build/diduze, the reference digits of tests/data, and the
// number the program should print for a request.
#pragma once

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace vastreal_internal;

// The stage timing form that follows a label.
inline const std::string TOOK =
    " took [0-9]+\\.[0-9]{3} seconds CPU time, elapsed time [0-9]+ seconds";
inline const std::string TOTALLINE =
    "Total CPU time [0-9]+\\.[0-9]{3} seconds, total elapsed time [0-9]+ seconds";

struct pirun {
  int status = -1;
  std::string out, err;
};

// diduze digits method radix, with the settings variables given (e.g. "MEMORYTRESHOLD=8").
inline pirun rundiduze(uint32_t digits, int method, int radix,
                       const std::string& environment = "") {
  pirun run;
  std::string command = environment + " " + DIDUZE_BINARY + " " + std::to_string(digits) + " " +
                        std::to_string(method) + " " + std::to_string(radix);
  run.status = runcommand(command, run.out, run.err);
  return run;
}

// The reference digits of pi in the radix: integer part, point, fraction digits (no end of line).
inline std::string referencedigits(int radix) {
  std::ifstream in(std::string(VASTREAL_TESTDATA) + "/pi_base" + std::to_string(radix) + ".txt");
  std::string line;
  std::getline(in, line);
  return line;
}

// The lines of a text (without their ends of line).
inline std::vector<std::string> textlines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The value of "label = value" in the parameter report, or -1.
inline int64_t reported(const std::string& err, const std::string& label) {
  for (const std::string& line : textlines(err))
    if (line.rfind(label + " = ", 0) == 0) return std::stoll(line.substr(label.size() + 3));
  return -1;
}

// What diduze prints for digits digits with basedigits digits per limb: the integer limb (3)
// and, when the precision holds more than one limb, the point and the remaining limbs' digits.
inline std::string expectedoutput(const std::string& reference, uint32_t digits,
                                  uint32_t basedigits) {
  size_t point = reference.find('.');
  uint64_t limbs = (static_cast<uint64_t>(digits) + basedigits - 1) / basedigits;
  if (limbs == 1) return reference.substr(0, point);
  return reference.substr(0, point + 1 + (limbs - 1) * basedigits);
}

// The standard error lines after the start line.
inline std::vector<std::string> reportafterstart(const std::string& err) {
  std::vector<std::string> lines = textlines(err);
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind("Calculating pi to ", 0) != 0) ++i;
  return std::vector<std::string>(lines.begin() + std::min(i + 1, lines.size()), lines.end());
}

// Each line matches its pattern in full, and there are as many lines as patterns.
inline void expectlines(const std::vector<std::string>& lines,
                        const std::vector<std::string>& patterns) {
  ASSERT_EQ(lines.size(), patterns.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": \"" << lines[i] << "\" does not match \"" << patterns[i] << "\"";
}
