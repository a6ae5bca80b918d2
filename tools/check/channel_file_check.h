// One channel file checked the way the programs read it, without a port.
//
// The check runs the programs' own reader, frequency coder and memory image
// on the file and watches each field go by. It tells what each field
// became, warns where the file probably does not say what its writer meant,
// and shows a run-time error that would stop the programs where it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/image_buffer.h"
#include "platform/file_system.h"

namespace chprg {

enum class Severity {
  note,     // what a field became
  warning,  // the file probably does not say what was meant
  error,    // the programs would stop, or the file cannot be checked
};

struct Finding {
  std::uint64_t line = 0;  // 0: about the file as a whole
  Severity severity = Severity::note;
  std::string text;  // UTF-8
};

enum class CheckOutcome {
  programmed,      // the programs would send `image`
  run_time_error,  // the programs would stop before sending anything
  not_checkable,   // the name is none the programs read as a channel file
};

struct FileCheck {
  CheckOutcome outcome = CheckOutcome::not_checkable;
  std::vector<Finding> findings;  // by line; the file-wide ones first
  int channels_stored = 0;
  /// The image the programs would write to "YAESU.LOG" and send; only for
  /// the outcome programmed.
  std::optional<ImageBuffer> image;

  int warning_count() const;
};

/// The default channel file of the programs.
inline constexpr std::string_view default_channel_file = "QDT4261.FRQ";

/// Checks the channel file that `name` names, given as it would be typed on
/// the programs' command line (it is upper-cased as they do). "KYBD:" reads
/// standard input; "COM1:" and "COM2:" are not checkable, since reading
/// them would take bytes from a serial port.
FileCheck check_channel_file(std::string_view name, FileSystem& files);

}  // namespace chprg
