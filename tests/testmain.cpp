// Test main: every test process runs in a fresh temporary directory (scratch files and settings
// files of parallel tests never meet) and starts from the default settings.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace vastreal_internal;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::filesystem::path original = std::filesystem::current_path();
  char pattern[] = "/tmp/vastreal-test-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir || chdir(dir) != 0) return 1;
  restartsettings();
  int status = RUN_ALL_TESTS();
  std::filesystem::current_path(original);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
