#include "run/run_time_error_report.h"

#include "errors/message_catalogue.h"

namespace chprg {
namespace {

void append_hex4(std::string& out, std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
}

}  // namespace

std::string run_time_error_report(int number, std::string_view module_name, FailureLocation where) {
  std::string report = "\r\n";
  report += message_text(number);
  report += " in ";
  report += "module ";
  report += module_name;
  report += " at address ";
  append_hex4(report, where.code_block);
  report += ':';
  append_hex4(report, where.position);
  report += "\r\n";
  return report;
}

std::string plain_report(std::string_view text) {
  std::string report = "\r\n";
  report += text;
  report += "\r\n";
  return report;
}

}  // namespace chprg
