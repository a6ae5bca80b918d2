#include "tools/check/byte_survey.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "channels/field_doubt.h"
#include "tools/check/input_file.h"

namespace chprg {
namespace {

class SurveyedFile : public File {
 public:
  SurveyedFile(std::unique_ptr<File> file, ByteSurvey& survey)
      : file_(std::move(file)), survey_(survey) {}

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    HostResult<std::size_t> got = file_->read(into);
    if (got.ok()) survey_.note(into.first(got.value));
    return got;
  }
  HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    return file_->write(bytes);
  }
  HostError close() override { return file_->close(); }
  FileIdentity identity() const override { return file_->identity(); }
  bool is_character_device() const override { return file_->is_character_device(); }

 private:
  std::unique_ptr<File> file_;
  ByteSurvey& survey_;
};

// An input of the checker's own opening, read as the programs read a file.
class InputAsFile : public File {
 public:
  InputAsFile(std::unique_ptr<InputFile> input, FileIdentity identity)
      : input_(std::move(input)), identity_(identity) {}

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    const auto got = input_->read({reinterpret_cast<char*>(into.data()), into.size()});
    if (!got) return {0, std::errc::io_error};
    return {*got};
  }
  HostResult<std::size_t> write(std::span<const std::uint8_t>) override {
    return {0, std::errc::bad_file_descriptor};
  }
  HostError close() override {
    input_.reset();
    return {};
  }
  FileIdentity identity() const override { return identity_; }
  bool is_character_device() const override { return false; }

 private:
  std::unique_ptr<InputFile> input_;
  FileIdentity identity_;
};

const std::uint8_t* find_byte(const std::uint8_t* from, const std::uint8_t* end,
                              std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found ? static_cast<const std::uint8_t*>(found) : end;
}

}  // namespace

void ByteSurvey::note(std::span<const std::uint8_t> bytes) {
  if (bytes_seen_ < image_size) {
    const std::size_t count = std::min<std::size_t>(image_size - bytes_seen_, bytes.size());
    std::copy_n(bytes.begin(), count, head_.begin() + static_cast<std::ptrdiff_t>(bytes_seen_));
  }
  bytes_seen_ += bytes.size();
  if (ended_) return;
  if (bytes.empty()) {  // the end of the file
    end_line();
    ended_ = true;
    return;
  }

  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* end = begin + bytes.size();
  const std::uint8_t* const eof_mark = find_byte(begin, end, 0x1A);
  end = eof_mark;

  const std::uint8_t* nul = find_byte(begin, end, 0x00);
  if (nul != end) {
    if (nul_bytes_ == 0) first_nul_offset_ = offset_ + static_cast<std::uint64_t>(nul - begin);
    nul_bytes_ += static_cast<std::uint64_t>(std::count(nul, end, std::uint8_t{0}));
  }

  const std::uint8_t* next_cr = find_byte(begin, end, '\r');
  const std::uint8_t* next_lf = find_byte(begin, end, '\n');
  for (const std::uint8_t* p = begin; p < end;) {
    if (next_cr < p) next_cr = find_byte(p, end, '\r');
    if (next_lf < p) next_lf = find_byte(p, end, '\n');
    const std::uint8_t* const line_end = std::min(next_cr, next_lf);
    if (p < line_end) {
      if (first_nul_line_ == 0 && nul >= p && nul < line_end) first_nul_line_ = line_;
      note_line_text(p, line_end);
      last_was_cr_ = false;
    }
    if (line_end == end) break;
    if (*line_end == '\r') {
      end_line();
      ++line_;
      last_was_cr_ = true;
    } else {
      if (!last_was_cr_) {
        if (lone_.size() - first_kept_ < kept_at_most) {
          lone_.push_back({offset_ + static_cast<std::uint64_t>(line_end - begin), line_});
        }
        end_line();
        ++line_;
      }
      last_was_cr_ = false;
    }
    p = line_end + 1;
  }
  offset_ += static_cast<std::uint64_t>(end - begin);
  if (eof_mark != begin + bytes.size()) {
    end_line();
    ended_ = true;
  }
}

void ByteSurvey::note_line_text(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::size_t count =
      std::min(static_cast<std::size_t>(end - begin), judged_length - line_length_);
  std::memcpy(line_text_.data() + line_length_, begin, count);
  line_length_ += count;
}

void ByteSurvey::end_line() {
  if (line_length_ == 0) return;
  const std::string_view text(line_text_.data(), line_length_);
  if (looks_like_channel_line(text)) ++channel_like_lines_;
  if (auto with_points = with_decimal_points(text)) {
    if (comma_lines_.size() - first_comma_line_ < kept_at_most) {
      comma_lines_.push_back({line_, std::move(*with_points)});
    }
  }
  line_length_ = 0;
}

std::optional<std::string> ByteSurvey::decimal_comma_line(std::uint64_t line) const {
  for (std::size_t i = first_comma_line_; i < comma_lines_.size(); ++i) {
    if (comma_lines_[i].line == line) return comma_lines_[i].with_points;
    if (comma_lines_[i].line > line) break;
  }
  return std::nullopt;
}

void ByteSurvey::forget_lines_before(std::uint64_t line) {
  while (first_comma_line_ < comma_lines_.size() && comma_lines_[first_comma_line_].line < line) {
    ++first_comma_line_;
  }
  if (first_comma_line_ == comma_lines_.size()) {
    comma_lines_.clear();
    first_comma_line_ = 0;
  }
}

bool ByteSurvey::begins_with_byte_order_mark() const {
  return bytes_seen_ >= 3 && head_[0] == 0xEF && head_[1] == 0xBB && head_[2] == 0xBF;
}

std::span<const LoneLineFeed> ByteSurvey::lone_line_feeds(std::uint64_t begin,
                                                          std::uint64_t end) const {
  const auto by_offset = [](const LoneLineFeed& lf, std::uint64_t offset) {
    return lf.offset < offset;
  };
  const auto kept = lone_.begin() + static_cast<std::ptrdiff_t>(first_kept_);
  const auto first = std::lower_bound(kept, lone_.end(), begin, by_offset);
  const auto last = std::lower_bound(first, lone_.end(), end, by_offset);
  return {first, last};
}

void ByteSurvey::forget_before(std::uint64_t offset) {
  while (first_kept_ < lone_.size() && lone_[first_kept_].offset < offset) ++first_kept_;
  if (first_kept_ > 4096 && first_kept_ * 2 > lone_.size()) {
    lone_.erase(lone_.begin(), lone_.begin() + static_cast<std::ptrdiff_t>(first_kept_));
    first_kept_ = 0;
  }
}

bool ByteSurvey::looks_like_image() const {
  constexpr std::size_t head = 5;  // the fixed bytes in front of channel 1
  if (bytes_seen_ < head) return false;
  for (const FixedByte& fixed : radio_4261.fixed_bytes) {
    if (fixed.index >= bytes_seen_) break;
    if (head_[fixed.index] != fixed.value) return false;
  }
  return true;
}

std::unique_ptr<File> surveyed_file(std::unique_ptr<File> file, ByteSurvey& survey) {
  return std::make_unique<SurveyedFile>(std::move(file), survey);
}

HostResult<std::unique_ptr<File>> SurveyingFileSystem::open_for_reading(const std::string& path) {
  // A FIFO without a writer would hold the check before its first byte
  // (the programs wait there): it is opened without waiting, as the
  // checker's other inputs are, and gives what a writer has put in.
  const HostResult<EntryInfo> entry = files_.inspect(path);
  if (entry.ok() && entry.value.kind == EntryKind::other) {
    OpenedInput opened = open_input_file(path);
    if (!opened.file) return {nullptr, host_error_from_errno(opened.error_number)};
    return surveyed({std::make_unique<InputAsFile>(std::move(opened.file), entry.value.identity)});
  }
  return surveyed(files_.open_for_reading(path));
}

HostResult<std::unique_ptr<File>> SurveyingFileSystem::open_for_writing(const std::string& path) {
  return files_.open_for_writing(path);
}

HostResult<std::unique_ptr<File>> SurveyingFileSystem::open_standard_input() {
  return surveyed(files_.open_standard_input());
}

HostResult<std::unique_ptr<File>> SurveyingFileSystem::surveyed(
    HostResult<std::unique_ptr<File>> opened) {
  if (!opened.ok()) return opened;
  return {surveyed_file(std::move(opened.value), survey_)};
}

}  // namespace chprg
