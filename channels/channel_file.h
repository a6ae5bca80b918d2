// The channel file: opened by its DOS name, read byte by byte with one byte
// of put-back, and as fields.
//
// Bytes come through a buffer of the file's own, refilled only when a byte
// is needed and none is left, so that reading stops exactly where the field
// rules say: once the end of data is latched (the file has no more bytes, or
// the byte 0x1A came), nothing more is read. A failing read ends the run
// only when the byte wanted is the one that cannot be read: a damaged spot
// behind the last byte taken causes no error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_time_error.h"
#include "platform/file_system.h"
#include "platform/serial_device.h"

namespace chprg {

/// The most text that one field may collect; a longer one ends the run with
/// 14 "Out of string space". It is the run's whole text memory for a field,
/// so that a file without a line end cannot exhaust the machine.
inline constexpr std::size_t field_text_budget = std::size_t{1} << 20;

/// Where a byte stands in the channel file: its offset from the start
/// (0-based) and its line (1-based; a line ends at CR LF, a lone CR or a lone
/// LF, as an editor shows it, whatever the field rules make of it).
struct FilePosition {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;

  friend bool operator==(const FilePosition&, const FilePosition&) = default;
};

namespace channel_file_detail {
// The bytes that the field rules treat apart, with the separator of a field.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet special_bytes(std::uint8_t separator) {
  ByteSet set{};
  for (const std::uint8_t byte : {std::uint8_t{'\r'}, std::uint8_t{'\n'}, std::uint8_t{0x00},
                                  std::uint8_t{0x1A}, separator}) {
    set[byte] = true;
  }
  return set;
}
inline constexpr ByteSet special_unquoted = special_bytes(',');
inline constexpr ByteSet special_in_quotes = special_bytes('"');
}  // namespace channel_file_detail

/// Is told before each read of a channel file's host data: the point between
/// two reads where whoever reads the file may stop it, wherever the reading
/// stands (a file without end, a device that never waits). It stops it by
/// not returning (it unwinds).
class BetweenReads {
 public:
  virtual ~BetweenReads() = default;
  virtual void before_read() = 0;
};

class ChannelFile {
 public:
  /// A file that is not open.
  ChannelFile() = default;
  /// Takes over `file`. `device` marks a character device: its failures are
  /// device errors. `host_path` and `complete_path` are empty for a device
  /// named by a device name.
  ChannelFile(std::unique_ptr<File> file, bool device, std::string host_path,
              std::string complete_path, std::size_t buffer_size = default_buffer_size);
  ChannelFile(ChannelFile&&) noexcept = default;
  ChannelFile& operator=(ChannelFile&&) noexcept = default;
  /// Releases the file quietly.
  ~ChannelFile() = default;

  static constexpr std::size_t default_buffer_size = 64 * 1024;

  bool is_open() const { return file_ != nullptr; }

  /// The next byte, or nothing at the end of data. A failing read ends the
  /// run with the number the reading table gives for it; taking from a file
  /// that is not open ends it with 52 "Bad file name or number".
  std::optional<std::uint8_t> take() {
    if (put_back_) {
      const std::uint8_t byte = *put_back_;
      put_back_.reset();
      advance(byte);
      return byte;
    }
    if (at_end_of_data_) return std::nullopt;
    if (next_ == filled_ && !refill()) return std::nullopt;
    const std::uint8_t byte = buffer_[next_++];
    if (byte == 0x1A) {
      at_end_of_data_ = true;
      return std::nullopt;
    }
    advance(byte);
    return byte;
  }

  /// Gives the byte last taken back; the next take() delivers it again.
  /// Only one byte can be given back at a time.
  void give_back(std::uint8_t byte) {
    put_back_ = byte;
    position_ = before_last_;
    last_was_cr_ = last_was_cr_before_;
  }

  /// Takes, at once, the bytes that are already in the buffer up to the
  /// first one that the field rules treat apart: CR, LF, NUL, 0x1A, and the
  /// comma of an unquoted field or the double quote of a quoted one. Never
  /// reads from the file; the bytes are valid until the next take. Taking
  /// them one by one with take() gives the same bytes.
  std::span<const std::uint8_t> take_plain_run(bool quoted) {
    if (put_back_) return {};
    const std::uint8_t* const begin = buffer_.data() + next_;
    const std::uint8_t* const end = buffer_.data() + filled_;
    const auto& special =
        quoted ? channel_file_detail::special_in_quotes : channel_file_detail::special_unquoted;
    const std::uint8_t* p = begin;
    while (p != end && !special[*p]) ++p;
    const auto count = static_cast<std::size_t>(p - begin);
    if (count == 0) return {};
    next_ += count;
    position_.offset += count;
    before_last_ = {position_.offset - 1, position_.line};
    last_was_cr_before_ = false;
    last_was_cr_ = false;
    return {begin, count};
  }

  /// Where the next byte to be taken stands.
  FilePosition position() const { return position_; }

  /// Releases the file; further calls do nothing. Reports the host's answer
  /// when the release was refused (no_host_error otherwise).
  HostError release();

  bool is_device() const { return device_; }
  /// The host path that was opened; empty for a device name.
  const std::string& host_path() const { return host_path_; }
  /// The complete DOS path of the name ("C:\HOME\USER\DEF.TXT"); empty for a
  /// device name.
  const std::string& complete_path() const { return complete_path_; }
  /// The identity of the open file.
  FileIdentity identity() const;

  /// The statement that reads the file from now on: a failing read ends the
  /// run at that statement.
  void read_by(const SourceLine& statement) { reading_statement_ = statement; }

  /// Tells `between` before each read from now on; nullptr tells nobody.
  void tell_between_reads(BetweenReads* between) { between_reads_ = between; }

 private:
  bool refill();
  void advance(std::uint8_t byte) {
    before_last_ = position_;
    last_was_cr_before_ = last_was_cr_;
    ++position_.offset;
    if (byte == '\r' || (byte == '\n' && !last_was_cr_)) ++position_.line;
    last_was_cr_ = byte == '\r';
  }

  std::unique_ptr<File> file_;
  bool device_ = false;
  std::string host_path_;
  std::string complete_path_;
  std::vector<std::uint8_t> buffer_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  bool at_end_of_data_ = false;
  std::optional<std::uint8_t> put_back_;
  FilePosition position_;
  FilePosition before_last_;
  bool last_was_cr_ = false;
  bool last_was_cr_before_ = false;
  SourceLine reading_statement_;
  BetweenReads* between_reads_ = nullptr;
};

// Each operation takes the caller's statement, at which a failure of the
// operation is reported: the report tells the failing statement, not the
// operation's own code.

/// Opens the channel file `name` (a DOS name, upper case as typed, optionally
/// with drive and directories) for reading. Device names: "KYBD:" reads
/// standard input; "COM1:" and "COM2:" read that serial port; "SCRN:",
/// "CONS:", "LPT1:".."LPT3:" end the run with 54 "Bad file mode", "PIPE:"
/// with 68 "Device unavailable". A file name is completed and matched to a
/// host entry; a malformed name gives 64, a missing directory 76, a missing
/// file 53, a directory 75, and a refused open the number of the opening
/// table for the host's answer.
ChannelFile open_channel_file(std::string_view name, FileSystem& files, SerialPorts& ports,
                              const SourceLine& statement = SourceLine::current());

/// True when no byte can be taken; otherwise the byte stays unread.
bool at_end(ChannelFile& file, const SourceLine& statement = SourceLine::current());

/// The next field value. Ends the run with 62 "Input past end of file" when
/// only spaces remain as the field begins, and with 14 "Out of string space"
/// when the field's text would exceed field_text_budget.
std::string read_field(ChannelFile& file, const SourceLine& statement = SourceLine::current());
/// The same into `value`, whose memory is used again.
void read_field(ChannelFile& file, std::string& value,
                const SourceLine& statement = SourceLine::current());

/// Releases the file. A file that is not open, or already closed, is left
/// alone. A refused release ends the run (57 for a device, 70 for a sharing
/// violation, 75 otherwise); the file is released all the same.
void close_channel_file(ChannelFile& file, const SourceLine& statement = SourceLine::current());

}  // namespace chprg
