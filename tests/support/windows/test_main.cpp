// The main function of every test program on Windows.
//
// COM1 and COM2 lead nowhere unless a test maps them itself: without the
// variables, the ports would be this machine's own COM1 and COM2.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::_putenv_s("CHPRG_COM1", "C:\\nonexistent\\chprg-test-COM1");
  ::_putenv_s("CHPRG_COM2", "C:\\nonexistent\\chprg-test-COM2");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
