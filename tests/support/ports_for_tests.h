// The ports that every run of a program in the tests uses.
//
// This machine's own /dev/ttyS* devices are never opened by a test: every run
// maps COM1 and COM2 through CHPRG_COM1 / CHPRG_COM2, and a run without both
// variables set is refused by the runner.
#pragma once

#include <map>
#include <string>

namespace chprg::testing {

/// CHPRG_COM1 and CHPRG_COM2 pointing at paths that exist nowhere: a run
/// that reaches the port gets "Device unavailable".
std::map<std::string, std::string> absent_ports();

/// True when the environment of a run names both ports, and neither is a
/// /dev/ttyS* device.
bool ports_are_mapped_safely(const std::map<std::string, std::string>& environment);

}  // namespace chprg::testing
