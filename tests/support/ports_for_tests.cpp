#include "tests/support/ports_for_tests.h"

namespace chprg::testing {

std::map<std::string, std::string> absent_ports() {
  return {{"CHPRG_COM1", "/nonexistent/chprg-test-COM1"},
          {"CHPRG_COM2", "/nonexistent/chprg-test-COM2"}};
}

bool ports_are_mapped_safely(const std::map<std::string, std::string>& environment) {
  for (const char* name : {"CHPRG_COM1", "CHPRG_COM2"}) {
    const auto it = environment.find(name);
    if (it == environment.end() || it->second.empty()) return false;
    if (it->second.rfind("/dev/ttyS", 0) == 0) return false;
  }
  return true;
}

}  // namespace chprg::testing
