#include "tools/check/line_end_tap.h"

#include <algorithm>
#include <utility>

namespace chprg {
namespace {

class TappedFile : public File {
 public:
  TappedFile(std::unique_ptr<File> file, LineEndRecord& record)
      : file_(std::move(file)), record_(record) {}

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    HostResult<std::size_t> got = file_->read(into);
    if (got.ok()) record_.note(into.first(got.value));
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
  LineEndRecord& record_;
};

}  // namespace

void LineEndRecord::note(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    const bool lone_lf = byte == '\n' && !last_was_cr_;
    if (lone_lf && lone_.size() < kept_at_most) lone_.push_back({offset_, line_});
    if (byte == '\r' || lone_lf) ++line_;
    last_was_cr_ = byte == '\r';
    ++offset_;
  }
}

std::span<const LoneLineFeed> LineEndRecord::between(std::uint64_t begin, std::uint64_t end) const {
  const auto by_offset = [](const LoneLineFeed& lf, std::uint64_t offset) {
    return lf.offset < offset;
  };
  const auto first = std::lower_bound(lone_.begin(), lone_.end(), begin, by_offset);
  const auto last = std::lower_bound(first, lone_.end(), end, by_offset);
  return {first, last};
}

HostResult<std::unique_ptr<File>> LineEndTap::open_for_reading(const std::string& path) {
  return tapped(files_.open_for_reading(path));
}

HostResult<std::unique_ptr<File>> LineEndTap::open_for_writing(const std::string& path) {
  return files_.open_for_writing(path);
}

HostResult<std::unique_ptr<File>> LineEndTap::open_standard_input() {
  return tapped(files_.open_standard_input());
}

HostResult<std::unique_ptr<File>> LineEndTap::tapped(HostResult<std::unique_ptr<File>> opened) {
  if (!opened.ok()) return opened;
  return {std::make_unique<TappedFile>(std::move(opened.value), record_)};
}

}  // namespace chprg
