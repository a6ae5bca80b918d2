// What the bytes of a channel file say, apart from what the reader makes of
// them.
//
// The reader drops a LF that follows no CR, and the lines on both sides run
// together; it drops NUL bytes, and it reads a binary file as fields like
// any other. The bytes themselves tell where an editor showed a line end,
// whether the file is text at all, and how many lines look like channels.
// The survey sees every byte as it is read from the host, so standard input
// is covered as well as a file. Line ends are found by memchr(), so that a
// large file costs little more than its reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channels/image_buffer.h"
#include "platform/file_system.h"

namespace chprg {

/// A LF without a CR in front of it: its offset and the line it ends, both
/// counted as FilePosition counts them.
struct LoneLineFeed {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;
};

/// What the bytes read so far hold, up to the first 0x1A (the end of the
/// data for the programs).
class ByteSurvey {
 public:
  /// The most lone LFs kept at once; a file with more has shown its fault
  /// long before.
  static constexpr std::size_t kept_at_most = 65536;

  /// Takes the next bytes of the file.
  void note(std::span<const std::uint8_t> bytes);

  /// The lone LFs kept whose offsets lie in [begin, end).
  std::span<const LoneLineFeed> lone_line_feeds(std::uint64_t begin, std::uint64_t end) const;
  /// Forgets the lone LFs in front of `offset`: the reader is past them.
  void forget_before(std::uint64_t offset);

  std::uint64_t nul_bytes() const { return nul_bytes_; }
  /// Offset and line of the first NUL byte.
  std::uint64_t first_nul_offset() const { return first_nul_offset_; }
  std::uint64_t first_nul_line() const { return first_nul_line_; }

  /// Lines that are no comment and hold two frequencies of the band,
  /// separated by anything (blanks, a TAB, a comma).
  std::uint64_t channel_like_lines() const { return channel_like_lines_; }

  /// True when the file begins as the programs' memory image does.
  bool looks_like_image() const;
  /// True when the file begins with a UTF-8 byte order mark, which the
  /// programs read as three characters ("\xEF\xBB\xBF") of its first field.
  bool begins_with_byte_order_mark() const;

  /// For a line that writes two frequencies of the band with decimal commas
  /// ("434,500 434,500"), which the programs split into fields at each
  /// comma: the line as it would read with points. Lines are kept from
  /// where forget_lines_before() was last told.
  std::optional<std::string> decimal_comma_line(std::uint64_t line) const;
  void forget_lines_before(std::uint64_t line);
  /// All bytes seen, 0x1A and what follows it included.
  std::uint64_t bytes_seen() const { return bytes_seen_; }

 private:
  void note_line_text(const std::uint8_t* begin, const std::uint8_t* end);
  void end_line();

  std::vector<LoneLineFeed> lone_;
  std::size_t first_kept_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t line_ = 1;
  bool last_was_cr_ = false;
  bool ended_ = false;  // a 0x1A came

  std::uint64_t nul_bytes_ = 0;
  std::uint64_t first_nul_offset_ = 0;
  std::uint64_t first_nul_line_ = 0;

  // The start of the line now read, enough to judge it.
  static constexpr std::size_t judged_length = 96;
  std::array<char, judged_length> line_text_{};
  std::size_t line_length_ = 0;
  std::uint64_t channel_like_lines_ = 0;

  struct CommaLine {
    std::uint64_t line = 0;
    std::string with_points;
  };
  std::vector<CommaLine> comma_lines_;
  std::size_t first_comma_line_ = 0;

  std::array<std::uint8_t, image_size> head_{};
  std::uint64_t bytes_seen_ = 0;
};

/// A file system whose opened files report their bytes to one survey. Meant
/// for one open file at a time.
class SurveyingFileSystem : public FileSystem {
 public:
  explicit SurveyingFileSystem(FileSystem& files) : files_(files) {}

  ByteSurvey& survey() { return survey_; }

  // Everything but the opened files is the host's own: its drives and their
  // current folders name a file as the programs name it.
  std::optional<std::string> current_directory() override { return files_.current_directory(); }
  char current_drive() override { return files_.current_drive(); }
  std::optional<std::string> drive_root(char letter) override { return files_.drive_root(letter); }
  std::optional<std::string> drive_current_directory(char letter) override {
    return files_.drive_current_directory(letter);
  }
  std::string path_of_setting(const std::string& written) override {
    return files_.path_of_setting(written);
  }
  HostResult<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  HostResult<EntryInfo> inspect(const std::string& path) override { return files_.inspect(path); }
  HostResult<std::unique_ptr<File>> open_for_reading(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_for_writing(const std::string& path) override;
  HostResult<std::unique_ptr<File>> open_standard_input() override;

 private:
  HostResult<std::unique_ptr<File>> surveyed(HostResult<std::unique_ptr<File>> opened);

  FileSystem& files_;
  ByteSurvey survey_;
};

/// `file` with its bytes reported to `survey`.
std::unique_ptr<File> surveyed_file(std::unique_ptr<File> file, ByteSurvey& survey);

}  // namespace chprg
