// One channel file checked the way the programs read it, without a port.
//
// The check runs the programs' own reader, frequency coder and memory image
// on the file and watches each field go by. It tells what each field
// became, warns where the file probably does not say what its writer meant,
// and shows a run-time error that would stop the programs where it stands.
//
// What it finds goes to a CheckSink at once, in file order: nothing about
// the fields is kept, so a file of any size is checked in the same small
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "channels/frequency_code.h"
#include "channels/image_buffer.h"
#include "platform/file_system.h"

namespace chprg {

enum class Severity {
  note,     // what a field became
  warning,  // the file probably does not say what was meant
  error,    // the programs would stop, or the file cannot be checked
};

/// One frequency text of a channel and what the programs make of it.
struct FrequencyNote {
  std::string_view text;  // code page 437, as in the file
  FrequencyReading reading;
};

/// What one field, or a run of comment fields, became. Empty fields are not
/// noted. The texts are valid during the call only.
struct FieldNote {
  FilePosition where;  // of the field's text (of the first comment of a run)
  FieldFate fate = FieldFate::comment;
  /// The field's value; empty for comments, which are counted, not kept.
  std::string_view value;
  /// A run of comments, with nothing but empty fields between them: the
  /// line of the last one and how many there were.
  std::uint64_t last_line = 0;
  std::uint64_t comments = 0;
  /// For a channel: its number (1 to 8) and its two frequencies.
  int channel = 0;
  FrequencyNote first;
  FrequencyNote second;
  bool words_ignored = false;  // words 3 and later stood in the field
};

struct Finding {
  std::uint64_t line = 0;  // 0: about the file as a whole
  Severity severity = Severity::warning;
  /// A short stable key for what was found ("replaced", "comma_split", ...),
  /// listed in chprg-check(1).
  std::string_view reason;
  std::string text;  // UTF-8
};

/// Learns, in file order, what the check finds.
class CheckSink {
 public:
  virtual ~CheckSink() = default;
  virtual void field(const FieldNote& note) = 0;
  virtual void finding(const Finding& finding) = 0;
};

enum class CheckOutcome {
  programmed,      // the programs would send `image`
  run_time_error,  // the programs would stop before sending anything
  not_checkable,   // the name is none the programs read as a channel file
};

/// The run-time error the programs would stop with.
struct StoppingError {
  int number = 0;
  std::uint64_t line = 0;  // of the field that stops them; 0 when opening fails
  std::string detail;      // what an operator can do about it; may be empty
};

/// What the check found, in sum.
struct FileCheck {
  CheckOutcome outcome = CheckOutcome::not_checkable;
  int channels_stored = 0;
  int warnings = 0;
  /// The image the programs would write to "YAESU.LOG" and send; only for
  /// the outcome programmed.
  std::optional<ImageBuffer> image;
  /// Only for the outcome run_time_error.
  std::optional<StoppingError> stopping_error;

  int warning_count() const { return warnings; }
};

/// The default channel file of the programs.
inline constexpr std::string_view default_channel_file = "QDT4261.FRQ";

/// Checks the channel file that `name` names, given as it would be typed on
/// the programs' command line (it is upper-cased as they do). "KYBD:" reads
/// standard input; "COM1:" and "COM2:" are not checkable, since reading
/// them would take bytes from a serial port.
FileCheck check_channel_file(std::string_view name, FileSystem& files, CheckSink& sink);

/// Checks a channel file given by its bytes, as if the programs read a file
/// that holds them.
FileCheck check_channel_text(std::string_view bytes, CheckSink& sink);
/// Gives the next bytes of a channel file into its argument and returns
/// how many; 0 at the end.
using ByteReader = std::function<std::size_t(std::span<std::uint8_t>)>;
/// The same for the bytes that `read` gives, in order.
FileCheck check_channel_bytes(ByteReader read, CheckSink& sink);

/// The text of a run-time error as the check reports it: "the programs stop
/// with run-time error 62 "Input past end of file": DETAIL".
std::string stopping_error_text(const StoppingError& error);

}  // namespace chprg
