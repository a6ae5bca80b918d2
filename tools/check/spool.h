// Bytes written once and read back, held in memory up to a bound and in an
// unnamed temporary file beyond it: what a long channel list becomes is
// checked before any of it is written out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace chprg {

class Spool {
 public:
  explicit Spool(std::size_t kept_in_memory = std::size_t{4} << 20)
      : kept_in_memory_(kept_in_memory) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  /// Adds `bytes` at the end; false when the temporary file cannot take
  /// them (the spool keeps what it had).
  bool write(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  /// Up to `into.size()` bytes from `offset`; fewer at the end.
  std::size_t read_at(std::uint64_t offset, std::span<char> into);
  /// Writes everything to `out`; false when `out` did not take it all.
  bool copy_to(std::FILE* out);

 private:
  std::size_t kept_in_memory_;
  std::string memory_;
  std::FILE* file_ = nullptr;  // once the bytes outgrow the memory
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;  // of the file, as reads and writes left it

  bool fill_window(std::uint64_t offset);
  static constexpr std::size_t window_size = 64 * 1024;
  std::vector<char> window_;  // bytes of the file from window_offset_
  std::uint64_t window_offset_ = 0;
};

}  // namespace chprg
