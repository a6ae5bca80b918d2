// The texts with which a run ends abnormally.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "errors/run_time_error.h"

namespace chprg {

/// A report composed in place. The run makes one before anything can fail,
/// so that writing a report needs no memory (the failure may be the lack of
/// it). Text beyond its room is cut off.
class ReportText {
 public:
  std::string_view view() const { return {bytes_.data(), size_}; }
  void clear() { size_ = 0; }
  void append(std::string_view text);
  /// Four hex digits, upper case, leading zeros written.
  void append_hex4(std::uint16_t value);

 private:
  std::array<char, 192> bytes_{};
  std::size_t size_ = 0;
};

/// CR LF, the message text, " in module ", the module name, " at address ",
/// the location as XXXX:XXXX in upper-case hex, CR LF.
void compose_run_time_error_report(ReportText& out, int number, std::string_view module_name,
                                   FailureLocation where);

/// CR LF, the text, CR LF: the start-up report and the fatal failures.
void compose_plain_report(ReportText& out, std::string_view text);

/// The same texts as strings, for callers that may allocate.
std::string run_time_error_report(int number, std::string_view module_name, FailureLocation where);
std::string plain_report(std::string_view text);

inline constexpr std::string_view pause_text = "Hit any key to return to system";
inline constexpr std::string_view start_up_text = "Requires DOS 2.10 or later";
inline constexpr std::string_view memory_arena_text = "DOS memory-arena error";
inline constexpr std::string_view far_heap_text = "Far heap corrupt";

}  // namespace chprg
