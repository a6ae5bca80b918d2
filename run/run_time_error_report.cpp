#include "run/run_time_error_report.h"

#include <algorithm>

#include "errors/message_catalogue.h"

namespace chprg {

void ReportText::append(std::string_view text) {
  const std::size_t room = bytes_.size() - size_;
  const std::size_t taken = std::min(room, text.size());
  std::copy_n(text.data(), taken, bytes_.data() + size_);
  size_ += taken;
}

void ReportText::append_hex4(std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  char hex[4];
  for (int i = 0; i < 4; ++i) hex[i] = digits[(value >> (12 - 4 * i)) & 0xF];
  append(std::string_view(hex, sizeof hex));
}

void compose_run_time_error_report(ReportText& out, int number, std::string_view module_name,
                                   FailureLocation where) {
  out.clear();
  out.append("\r\n");
  out.append(message_text(number));
  out.append(" in ");
  out.append("module ");
  out.append(module_name);
  out.append(" at address ");
  out.append_hex4(where.code_block);
  out.append(":");
  out.append_hex4(where.position);
  out.append("\r\n");
}

void compose_plain_report(ReportText& out, std::string_view text) {
  out.clear();
  out.append("\r\n");
  out.append(text);
  out.append("\r\n");
}

std::string run_time_error_report(int number, std::string_view module_name, FailureLocation where) {
  ReportText text;
  compose_run_time_error_report(text, number, module_name, where);
  return std::string(text.view());
}

std::string plain_report(std::string_view text) {
  ReportText report;
  compose_plain_report(report, text);
  return std::string(report.view());
}

}  // namespace chprg
