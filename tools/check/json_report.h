// The check as JSON for scripts: one document a file, one line each (JSON
// Lines), written as the check goes. The keys are listed in chprg-check(1)
// and stay as they are; new keys may be added.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/check/check_report.h"

namespace chprg {

class JsonReport : public CheckReport {
 public:
  explicit JsonReport(std::FILE* out) : out_(out) {}

  void begin_file(std::string_view name) override;
  void field(const FieldNote& note) override;
  void finding(const Finding& finding) override;
  void end_file(const FileCheck& check) override;

 private:
  void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  void next_element();

  std::FILE* out_;
  bool first_element_ = true;
};

}  // namespace chprg
