#include "tools/check/channel_file_check.h"

#include <algorithm>
#include <new>
#include <string>

#include "channels/channel_file.h"
#include "channels/channel_reader.h"
#include "channels/dos_file_name.h"
#include "channels/frequency_code.h"
#include "channels/shown_text.h"
#include "errors/error_number.h"
#include "errors/message_catalogue.h"
#include "errors/run_time_error.h"
#include "platform/console.h"
#include "run/command_line.h"
#include "run/run_settings.h"
#include "tools/check/field_watcher.h"
#include "tools/check/line_end_tap.h"
#include "tools/check/refusing_serial_ports.h"
#include "tools/check/unread_channels.h"

namespace chprg {
namespace {

// The programs' usage text has nowhere to go in a check.
class SilentConsole : public Console {
 public:
  void write(std::string_view) override {}
  bool stdout_is_console() override { return false; }
  bool stdin_is_console() override { return false; }
  bool may_take_keyboard() override { return false; }
  void wait_for_key(int) override {}
};

void not_checkable(FileCheck& check, std::string text) {
  check.outcome = CheckOutcome::not_checkable;
  check.findings.push_back({0, Severity::error, "not checkable: " + std::move(text)});
}

// The channel-file name the programs take from `typed` as their first
// command-line word, or nothing (with the reason in `check`) when they
// would not read it as a channel file at all.
std::optional<std::string> program_file_name(std::string_view typed, FileCheck& check) {
  WordList words;
  split_words(prepare_command_line(typed), words);
  if (words.count == 0) {
    not_checkable(check, "an empty name");
    return std::nullopt;
  }
  if (words.count > 1) {
    not_checkable(check, "the programs split their command line at blanks and would take " +
                             shown_text(words.word(1)) + " as the channel file");
    return std::nullopt;
  }
  RunSettings settings;
  SilentConsole console;
  examine_command_line(words, settings, console);
  if (settings.help_shown) {
    not_checkable(check, "the programs take it as their help switch and show their usage text");
    return std::nullopt;
  }
  if (settings.channel_file != words.word(1)) {
    not_checkable(check, "the programs take it as the port and read " +
                             std::string(default_channel_file) + " instead");
    return std::nullopt;
  }
  const DeviceName device = device_named_by(settings.channel_file);
  if (device == DeviceName::com1 || device == DeviceName::com2) {
    not_checkable(check, "the programs would read the channel file from serial port " +
                             settings.channel_file.substr(0, 4) +
                             ", and the checker opens no port");
    return std::nullopt;
  }
  return settings.channel_file;
}

std::string run_time_error_text(int number, std::string_view detail) {
  std::string text = "the programs stop with run-time error " + std::to_string(number) + " \"" +
                     std::string(message_text(number)) + "\"";
  if (!detail.empty()) text += ": " + std::string(detail);
  return text;
}

// What an operator can do about a failed open.
std::string open_failure_detail(int number, const std::string& name, FileSystem& files) {
  switch (number) {
    case error_number::file_not_found:
      try {
        return "there is no file " + complete_name(name, files.current_directory()).complete_path();
      } catch (const RunTimeError&) {
        return {};
      }
    case error_number::bad_file_name:
      return "a name is DOS-like: parts of at most 8 characters with an extension of at most 3, "
             "none of * ? \" + , : ; < = > [ ] | and no second point in a part";
    case error_number::path_not_found:
      return "a folder on the path does not exist";
    case error_number::path_file_access_error:
      return "it is a folder, or may not be read";
    case error_number::bad_file_mode:
      return "the device takes no input";
    default:
      return {};
  }
}

// What an operator can do about a field that stops the programs.
std::string read_failure_detail(int number, const WordList& words, int channel) {
  switch (number) {
    case error_number::input_past_end_of_file:
      return "only blanks follow the last field; delete the blanks at the end of the file";
    case error_number::out_of_string_space:
      return "the field is longer than " + std::to_string(field_text_budget) +
             " bytes; the file probably has no line ends the programs know (CR LF)";
    case error_number::overflow:
    case error_number::type_mismatch:
      for (int word = 1; word <= std::min(words.count, 2); ++word) {
        if (describe_frequency(words.word(word)).error != number) continue;
        return "channel " + std::to_string(channel) + ", " + (word == 1 ? "first" : "second") +
               " frequency " + shown_text(words.word(word)) +
               (number == error_number::overflow
                    ? " is a number too large to hold"
                    : " has a \"%\" or \"&\" suffix that needs a whole number in range");
      }
      return {};
    default:
      return {};
  }
}

void read_file(ChannelFile& file, const LineEndRecord& line_ends, FileCheck& check) {
  ImageBuffer image = create_image();
  WordList words;
  FieldWatcher watcher(file, line_ends, check.findings);
  try {
    read_channels(file, image, words, &watcher);
  } catch (const RunTimeError& error) {
    watcher.finish();
    check.outcome = CheckOutcome::run_time_error;
    check.channels_stored = watcher.channels_stored();
    check.findings.push_back(
        {watcher.current_field().line, Severity::error,
         run_time_error_text(error.number(), read_failure_detail(error.number(), words,
                                                                 watcher.channels_stored() + 1))});
    return;
  }
  watcher.finish();
  check.outcome = CheckOutcome::programmed;
  check.channels_stored = watcher.channels_stored();
  check.image = image;
  if (check.channels_stored == channel_count) report_unread_channels(file, check.findings);
}

}  // namespace

int FileCheck::warning_count() const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(), [](const Finding& f) {
    return f.severity == Severity::warning;
  }));
}

FileCheck check_channel_file(std::string_view name, FileSystem& host_files) {
  FileCheck check;
  const std::optional<std::string> file_name = program_file_name(name, check);
  if (!file_name) return check;

  UnwindingErrorHandler unwinding;
  ScopedRunTimeErrorHandler handler(unwinding);
  LineEndTap files(host_files);
  RefusingSerialPorts ports;
  try {
    ChannelFile file;
    try {
      file = open_channel_file(*file_name, files, ports);
    } catch (const RunTimeError& error) {
      check.outcome = CheckOutcome::run_time_error;
      check.findings.push_back(
          {0, Severity::error,
           run_time_error_text(error.number(),
                               open_failure_detail(error.number(), *file_name, files))});
      return check;
    }
    read_file(file, files.record(), check);
    file.release();
  } catch (const FatalFailure& failure) {
    check.outcome = CheckOutcome::run_time_error;
    check.findings.push_back({0, Severity::error, failure.what()});
  } catch (const std::bad_alloc&) {
    check.outcome = CheckOutcome::run_time_error;
    check.findings.push_back(
        {0, Severity::error, run_time_error_text(error_number::out_of_memory, {})});
  }
  std::stable_sort(check.findings.begin(), check.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return check;
}

}  // namespace chprg
