#include "tools/check/channel_file_check.h"

#include <algorithm>
#include <cstring>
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
#include "tools/check/byte_survey.h"
#include "tools/check/field_watcher.h"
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

// Counts the warnings on their way to the sink.
class CountingSink : public CheckSink {
 public:
  CountingSink(CheckSink& sink, FileCheck& check) : sink_(sink), check_(check) {}
  void field(const FieldNote& note) override { sink_.field(note); }
  void finding(const Finding& finding) override {
    if (finding.severity == Severity::warning) ++check_.warnings;
    sink_.finding(finding);
  }

 private:
  CheckSink& sink_;
  FileCheck& check_;
};

// A file whose bytes a reader gives.
class ReaderFile : public File {
 public:
  explicit ReaderFile(ByteReader read) : read_(std::move(read)) {}
  HostResult<std::size_t> read(std::span<std::uint8_t> into) override { return {read_(into)}; }
  HostResult<std::size_t> write(std::span<const std::uint8_t>) override {
    return {0, std::errc::bad_file_descriptor};
  }
  HostError close() override { return {}; }
  FileIdentity identity() const override { return {}; }
  bool is_character_device() const override { return false; }

 private:
  ByteReader read_;
};

void not_checkable(FileCheck& check, CheckSink& sink, std::string text) {
  check.outcome = CheckOutcome::not_checkable;
  sink.finding({0, Severity::error, "not_checkable", "not checkable: " + std::move(text)});
}

// The channel-file name the programs take from `typed` as their first
// command-line word, or nothing (with the reason in `check`) when they
// would not read it as a channel file at all.
std::optional<std::string> program_file_name(std::string_view typed, FileCheck& check,
                                             CheckSink& sink) {
  WordList words;
  split_words(prepare_command_line(typed), words);
  if (words.count == 0) {
    not_checkable(check, sink, "an empty name");
    return std::nullopt;
  }
  if (words.count > 1) {
    not_checkable(check, sink,
                  "the programs split their command line at blanks and would take " +
                      shown_text(words.word(1)) + " as the channel file");
    return std::nullopt;
  }
  RunSettings settings;
  SilentConsole console;
  examine_command_line(words, settings, console);
  if (settings.help_shown) {
    not_checkable(check, sink,
                  "the programs take it as their help switch and show their usage text");
    return std::nullopt;
  }
  if (settings.channel_file != words.word(1)) {
    not_checkable(check, sink,
                  "the programs take it as the port and read " + std::string(default_channel_file) +
                      " instead");
    return std::nullopt;
  }
  const DeviceName device = device_named_by(settings.channel_file);
  if (device == DeviceName::com1 || device == DeviceName::com2) {
    not_checkable(check, sink,
                  "the programs would read the channel file from serial port " +
                      settings.channel_file.substr(0, 4) + ", and the checker opens no port");
    return std::nullopt;
  }
  return settings.channel_file;
}

// What an operator can do about a failed open.
std::string open_failure_detail(int number, const std::string& name, FileSystem& files) {
  switch (number) {
    case error_number::file_not_found:
      try {
        return "there is no file " + complete_name(name, files).complete_path();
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

void stop(FileCheck& check, CheckSink& sink, StoppingError error) {
  check.outcome = CheckOutcome::run_time_error;
  sink.finding({error.line, Severity::error, "run_time_error", stopping_error_text(error)});
  check.stopping_error = std::move(error);
}

// What the bytes say about the file as a whole.
void report_survey(const ByteSurvey& survey, FileCheck& check, CheckSink& sink) {
  if (survey.looks_like_image()) {
    sink.finding({0, Severity::warning, "image",
                  "the file is not text but a memory image as the programs write to YAESU.LOG "
                  "(" +
                      std::to_string(survey.bytes_seen()) +
                      " bytes); chprg-check --decode shows its channels, and "
                      "--decode --channel-file makes a channel file of it"});
  } else if (survey.nul_bytes() > 0) {
    sink.finding({0, Severity::warning, "not_text",
                  "the file is not text: it holds " + std::to_string(survey.nul_bytes()) +
                      " NUL byte" + (survey.nul_bytes() == 1 ? "" : "s") + ", the first on line " +
                      std::to_string(survey.first_nul_line()) + " (offset " +
                      std::to_string(survey.first_nul_offset()) +
                      "); the programs drop them and read the rest as text"});
  }
  if (check.outcome != CheckOutcome::programmed) return;
  const std::uint64_t like = survey.channel_like_lines();
  const std::string lines = std::to_string(like) + (like == 1 ? " line looks" : " lines look") +
                            " like a channel (two frequencies of the band)";
  if (check.channels_stored == 0) {
    sink.finding({0, Severity::warning, "no_channel",
                  "the file gives no channel: the radio would get eight empty slots" +
                      (like > 0 ? "; " + lines + ", but none is one" : std::string())});
  } else if (static_cast<std::uint64_t>(check.channels_stored) <
             std::min<std::uint64_t>(like, channel_count)) {
    sink.finding({0, Severity::warning, "fewer_channels",
                  lines + ", but the programs store " + std::to_string(check.channels_stored) +
                      (check.channels_stored == 1 ? " channel" : " channels")});
  }
}

void read_file(ChannelFile& file, ByteSurvey& survey, FileCheck& check, CheckSink& sink) {
  ImageBuffer image = create_image();
  WordList words;
  FieldWatcher watcher(file, survey, sink);
  try {
    read_channels(file, image, words, &watcher);
  } catch (const RunTimeError& error) {
    watcher.finish();
    check.channels_stored = watcher.channels_stored();
    stop(check, sink,
         {error.number(), watcher.current_field().line,
          read_failure_detail(error.number(), words, watcher.channels_stored() + 1)});
    report_survey(survey, check, sink);
    return;
  }
  watcher.finish();
  check.outcome = CheckOutcome::programmed;
  check.channels_stored = watcher.channels_stored();
  check.image = image;
  if (check.channels_stored == channel_count) report_unread_channels(file, sink);
  report_survey(survey, check, sink);
}

// Reads the file that `open` opens, as the programs would.
template <typename Open>
void check_opened(FileCheck& check, CheckSink& sink, ByteSurvey& survey, Open open) {
  UnwindingErrorHandler unwinding;
  ScopedRunTimeErrorHandler handler(unwinding);
  try {
    std::optional<ChannelFile> file = open();
    if (!file) return;
    read_file(*file, survey, check, sink);
    file->release();
  } catch (const FatalFailure& failure) {
    check.outcome = CheckOutcome::run_time_error;
    sink.finding({0, Severity::error, "failure", failure.what()});
  } catch (const std::bad_alloc&) {
    stop(check, sink, {error_number::out_of_memory, 0, {}});
  }
}

}  // namespace

std::string stopping_error_text(const StoppingError& error) {
  std::string text = "the programs stop with run-time error " + std::to_string(error.number) +
                     " \"" + std::string(message_text(error.number)) + "\"";
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

FileCheck check_channel_file(std::string_view name, FileSystem& host_files, CheckSink& out) {
  FileCheck check;
  CountingSink sink(out, check);
  const std::optional<std::string> file_name = program_file_name(name, check, sink);
  if (!file_name) return check;

  SurveyingFileSystem files(host_files);
  RefusingSerialPorts ports;
  check_opened(check, sink, files.survey(), [&]() -> std::optional<ChannelFile> {
    try {
      return open_channel_file(*file_name, files, ports);
    } catch (const RunTimeError& error) {
      stop(check, sink,
           {error.number(), 0, open_failure_detail(error.number(), *file_name, files)});
      return std::nullopt;
    }
  });
  return check;
}

FileCheck check_channel_text(std::string_view bytes, CheckSink& out) {
  return check_channel_bytes(
      [bytes](std::span<std::uint8_t> into) mutable {
        const std::size_t count = std::min(into.size(), bytes.size());
        if (count == 0) return count;  // an empty view may hold no pointer at all
        std::memcpy(into.data(), bytes.data(), count);
        bytes.remove_prefix(count);
        return count;
      },
      out);
}

FileCheck check_channel_bytes(ByteReader read, CheckSink& out) {
  FileCheck check;
  CountingSink sink(out, check);
  ByteSurvey survey;
  check_opened(check, sink, survey, [&]() -> std::optional<ChannelFile> {
    return ChannelFile(surveyed_file(std::make_unique<ReaderFile>(std::move(read)), survey), false,
                       {}, {});
  });
  return check;
}

}  // namespace chprg
