// The text a person reads about checked channel files, written as the check
// goes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/check/channel_file_check.h"

namespace chprg {

/// Where a report goes: told of each file's beginning, of what the check
/// finds in it, and of its end.
class CheckReport : public CheckSink {
 public:
  virtual void begin_file(std::string_view name) = 0;
  virtual void end_file(const FileCheck& check) = 0;
};

/// One line per finding, "NAME:LINE: warning: ..." (without LINE for the
/// file as a whole, without a severity for a note), then a summary line and,
/// when the programs would send an image, its channel table; a blank line
/// between files. `quiet` keeps only the warnings and errors.
class TextReport : public CheckReport {
 public:
  TextReport(std::FILE* out, bool quiet) : out_(out), quiet_(quiet) {}

  void begin_file(std::string_view name) override;
  void field(const FieldNote& note) override;
  void finding(const Finding& finding) override;
  void end_file(const FileCheck& check) override;

 private:
  void line_head(std::uint64_t line);
  void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  std::FILE* out_;
  bool quiet_;
  bool first_file_ = true;
  std::string name_;
};

/// The channel table of an image, one line a slot:
/// "  channel 1: 435.125 MHz  435.225 MHz  (0xBE65 0xBE5D)" or
/// "  channel 3: empty".
std::string channel_table(const ImageBuffer& image);

/// 0: the file would program cleanly; 1: it would, with warnings; 2: the
/// programs would stop with a run-time error, or it cannot be checked.
int exit_status_of(const FileCheck& check);

}  // namespace chprg
