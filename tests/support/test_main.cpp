// The main function of every test program.
//
// COM1 and COM2 lead nowhere unless a test maps them itself: without the
// variables, the ports would be this machine's own serial devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/ports_for_tests.h"

int main(int argc, char** argv) {
  for (const auto& [name, value] : chprg::testing::absent_ports()) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
