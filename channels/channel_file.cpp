#include "channels/channel_file.h"

#include <algorithm>
#include <span>
#include <utility>

#include "channels/dos_file_name.h"
#include "channels/name_resolver.h"
#include "errors/error_number.h"
#include "errors/host_error_map.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t lf = 0x0A;
constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t space = 0x20;
constexpr std::uint8_t quote = 0x22;
constexpr std::uint8_t comma = 0x2C;

[[noreturn]] void raise_for(HostOperation operation, HostError error, std::string_view subject,
                            const SourceLine& statement) {
  const FailedOperation failed =
      operation == HostOperation::open_channel_file ? FailedOperation::open_channel_file
      : operation == HostOperation::open_port       ? FailedOperation::open_port
                                                    : FailedOperation::read_channel_file;
  raise_run_time_error(run_time_error_for(operation, error), {failed, subject, error}, statement);
}

// The raw text of one field, held to the run's text budget.
class RawText {
 public:
  RawText(std::string& text, const SourceLine& statement) : text_(text), statement_(statement) {
    text_.clear();
  }
  void append(std::uint8_t byte) {
    if (text_.size() == field_text_budget) {
      raise_run_time_error(error_number::out_of_string_space, statement_);
    }
    text_.push_back(static_cast<char>(byte));
  }
  void append(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > field_text_budget - text_.size()) {
      raise_run_time_error(error_number::out_of_string_space, statement_);
    }
    text_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  std::string& text_;
  const SourceLine& statement_;
};

// Forms the value from the raw text of a field, in place.
void form_value(std::string& raw) {
  std::size_t start = 0;
  while (start < raw.size() && (raw[start] == ' ' || raw[start] == '\t' || raw[start] == '\n')) {
    ++start;
  }
  std::size_t end = raw.size();
  if (start < raw.size() && raw[start] == '"') {
    ++start;
    end = std::min(raw.find('"', start), raw.size());
  } else {
    while (end > start && raw[end - 1] == ' ') --end;
  }
  raw.erase(end);
  raw.erase(0, start);
}

// After a CR: a LF that follows belongs to the line end.
void finish_line_end(ChannelFile& file) {
  const std::optional<std::uint8_t> next = file.take();
  if (next && *next != lf) file.give_back(*next);
}

// Collects an unquoted field from the byte in hand to its end.
void collect_unquoted(ChannelFile& file, std::uint8_t in_hand, RawText& raw) {
  std::optional<std::uint8_t> byte = in_hand;
  while (byte) {
    switch (*byte) {
      case cr:
        finish_line_end(file);
        return;
      case lf:
        // A LF that ends no line is dropped, with any LFs and one CR behind it.
        do {
          byte = file.take();
        } while (byte && *byte == lf);
        if (byte && *byte == cr) byte = file.take();
        continue;
      case nul:
        break;
      case comma:
        return;
      default:
        raw.append(*byte);
        raw.append(file.take_plain_run(false));
        break;
    }
    byte = file.take();
  }
}

// Collects a quoted field behind its opening double quote.
void collect_quoted(ChannelFile& file, RawText& raw) {
  for (;;) {
    const std::optional<std::uint8_t> byte = file.take();
    if (!byte) return;
    if (*byte == quote) break;
    if (*byte != nul) {
      raw.append(*byte);
      raw.append(file.take_plain_run(true));
    }
  }
  std::optional<std::uint8_t> byte = file.take();
  while (byte && *byte == space) byte = file.take();
  if (!byte || *byte == comma) return;
  if (*byte == cr) {
    finish_line_end(file);
    return;
  }
  file.give_back(*byte);  // it begins the next field
}

}  // namespace

ChannelFile::ChannelFile(std::unique_ptr<File> file, bool device, std::string host_path,
                         std::string complete_path, std::size_t buffer_size)
    : file_(std::move(file)),
      device_(device),
      host_path_(std::move(host_path)),
      complete_path_(std::move(complete_path)),
      buffer_(buffer_size == 0 ? 1 : buffer_size) {}

bool ChannelFile::refill() {
  if (!file_) raise_run_time_error(error_number::bad_file_name_or_number, reading_statement_);
  if (between_reads_ != nullptr) between_reads_->before_read();
  next_ = 0;
  filled_ = 0;
  std::size_t size = buffer_.size();
  HostResult<std::size_t> got = file_->read(std::span(buffer_.data(), size));
  // A read of the whole buffer can fail on a damaged spot far behind the
  // byte wanted now. Smaller reads find out whether that byte itself can be
  // had; only then is the failure the reader's. A device is not asked twice:
  // its failures are not tied to a place.
  while (!got.ok() && !device_ && size > 1) {
    size /= 2;
    got = file_->read(std::span(buffer_.data(), size));
  }
  if (!got.ok()) {
    raise_for(device_ ? HostOperation::read_device : HostOperation::read_channel_file, got.error,
              host_path_, reading_statement_);
  }
  if (got.value == 0) {
    at_end_of_data_ = true;
    return false;
  }
  filled_ = got.value;
  return true;
}

HostError ChannelFile::release() {
  if (!file_) return no_host_error;
  const HostError error = file_->close();
  file_.reset();
  buffer_ = {};
  next_ = 0;
  filled_ = 0;
  put_back_.reset();
  return error;
}

FileIdentity ChannelFile::identity() const {
  return file_ ? file_->identity() : FileIdentity{};
}

ChannelFile open_channel_file(std::string_view name, FileSystem& files, SerialPorts& ports,
                              const SourceLine& statement) {
  switch (device_named_by(name)) {
    case DeviceName::none:
      break;
    case DeviceName::keyboard: {
      HostResult<std::unique_ptr<File>> input = files.open_standard_input();
      if (!input.ok()) raise_for(HostOperation::open_channel_file, input.error, name, statement);
      return ChannelFile(std::move(input.value), true, {}, {});
    }
    case DeviceName::com1:
    case DeviceName::com2: {
      HostResult<std::unique_ptr<File>> port =
          ports.open_for_reading(device_named_by(name) == DeviceName::com1 ? "COM1" : "COM2");
      if (!port.ok()) raise_for(HostOperation::open_port, port.error, name.substr(0, 4), statement);
      return ChannelFile(std::move(port.value), true, {}, {});
    }
    case DeviceName::screen:
    case DeviceName::console:
    case DeviceName::lpt1:
    case DeviceName::lpt2:
    case DeviceName::lpt3:
      raise_run_time_error(error_number::bad_file_mode, statement);  // output-only devices
    case DeviceName::pipe:
      raise_run_time_error(error_number::device_unavailable, statement);
  }

  const CompletedName completed = complete_name(name, files, statement);
  const ResolvedName resolved = resolve_name(files, completed);
  if (resolved.resolution == Resolution::no_directory) {
    raise_run_time_error(error_number::path_not_found, {FailedOperation::name_channel_file, name},
                         statement);
  }
  if (resolved.resolution == Resolution::no_entry) {
    // The subject is where the file was looked for, under its completed name.
    raise_run_time_error(error_number::file_not_found,
                         {FailedOperation::name_channel_file, resolved.host_path}, statement);
  }
  // The host opens a directory for reading and fails only at the first
  // read, which would come after the port is open.
  const HostResult<EntryInfo> info = files.inspect(resolved.host_path);
  if (!info.ok()) {
    raise_for(HostOperation::open_channel_file, info.error, resolved.host_path, statement);
  }
  if (info.value.kind == EntryKind::directory) {
    raise_run_time_error(
        error_number::path_file_access_error,
        {FailedOperation::open_channel_file, resolved.host_path, std::errc::is_a_directory},
        statement);
  }
  HostResult<std::unique_ptr<File>> opened = files.open_for_reading(resolved.host_path);
  if (!opened.ok()) {
    raise_for(HostOperation::open_channel_file, opened.error, resolved.host_path, statement);
  }
  const bool device = opened.value->is_character_device();
  return ChannelFile(std::move(opened.value), device, resolved.host_path,
                     completed.complete_path());
}

bool at_end(ChannelFile& file, const SourceLine& statement) {
  file.read_by(statement);
  const std::optional<std::uint8_t> byte = file.take();
  if (!byte) return true;
  file.give_back(*byte);
  return false;
}

void read_field(ChannelFile& file, std::string& value, const SourceLine& statement) {
  file.read_by(statement);
  std::optional<std::uint8_t> byte = file.take();
  while (byte && *byte == space) byte = file.take();
  if (!byte) raise_run_time_error(error_number::input_past_end_of_file, statement);

  RawText raw(value, statement);
  if (*byte == quote) {
    raw.append(quote);
    collect_quoted(file, raw);
  } else {
    collect_unquoted(file, *byte, raw);
  }
  form_value(value);
}

std::string read_field(ChannelFile& file, const SourceLine& statement) {
  std::string value;
  read_field(file, value, statement);
  return value;
}

void close_channel_file(ChannelFile& file, const SourceLine& statement) {
  if (!file.is_open()) return;
  const bool device = file.is_device();
  const std::string path = file.host_path();
  const HostError error = file.release();
  if (error != no_host_error) {
    raise_for(device ? HostOperation::write_device : HostOperation::close_channel_file, error, path,
              statement);
  }
}

}  // namespace chprg
