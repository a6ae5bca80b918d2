#include "tools/check/spool.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace chprg {

Spool::~Spool() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Spool::write(std::string_view bytes) {
  if (file_ == nullptr && memory_.size() + bytes.size() <= kept_in_memory_) {
    memory_.append(bytes);
    size_ += bytes.size();
    return true;
  }
  if (file_ == nullptr) {
    file_ = std::tmpfile();
    if (file_ == nullptr) return false;
    if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size()) return false;
    position_ = memory_.size();
    std::string().swap(memory_);
  }
  if (position_ != size_ && std::fseek(file_, 0, SEEK_END) != 0) return false;
  window_.clear();
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return false;
  size_ += bytes.size();
  position_ = size_;
  return true;
}

std::size_t Spool::read_at(std::uint64_t offset, std::span<char> into) {
  if (offset >= size_) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), size_ - offset));
  if (file_ == nullptr) {
    std::memcpy(into.data(), memory_.data() + offset, count);
    return count;
  }
  // Reads go through a window of the file, so that small reads in order
  // (the check, the lines looked up) cost few calls to the host.
  if (offset < window_offset_ || offset + count > window_offset_ + window_.size()) {
    if (!fill_window(offset)) return 0;
  }
  const std::size_t given = std::min<std::size_t>(
      count, static_cast<std::size_t>(window_offset_ + window_.size() - offset));
  std::memcpy(into.data(), window_.data() + (offset - window_offset_), given);
  return given;
}

bool Spool::fill_window(std::uint64_t offset) {
  window_.clear();
  window_offset_ = offset;
  // fseek() reaches no further than a long, 2 GiB on some hosts: go there
  // in steps.
  if (offset < position_) {
    std::rewind(file_);
    position_ = 0;
  }
  while (position_ < offset) {
    const auto step = static_cast<long>(
        std::min<std::uint64_t>(offset - position_, std::numeric_limits<long>::max()));
    if (std::fseek(file_, step, SEEK_CUR) != 0) return false;
    position_ += static_cast<std::uint64_t>(step);
  }
  window_.resize(window_size);
  const std::size_t got = std::fread(window_.data(), 1, window_.size(), file_);
  window_.resize(got);
  position_ += got;
  return got > 0;
}

bool Spool::copy_to(std::FILE* out) {
  char piece[64 * 1024];
  for (std::uint64_t offset = 0; offset < size_;) {
    const std::size_t got = read_at(offset, piece);
    if (got == 0) return false;
    if (std::fwrite(piece, 1, got, out) != got) return false;
    offset += got;
  }
  return true;
}

}  // namespace chprg
