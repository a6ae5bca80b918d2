// A stdio stream whose bytes the fuzz target reads back (POSIX
// open_memstream: the fuzz targets are built on Linux only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace chprg::fuzzing {

class MemoryStream {
 public:
  MemoryStream() : stream_(open_memstream(&data_, &size_)) {
    if (stream_ == nullptr) std::abort();
  }
  ~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  std::FILE* stream() { return stream_; }
  /// Everything written so far.
  std::string text() {
    std::fflush(stream_);
    return {data_, size_};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

/// No byte a terminal could obey: every control byte but LF (and TAB, CR
/// where `allow_tab_cr`), and no C1 control as UTF-8.
inline bool terminal_safe(const std::string& text, bool allow_tab_cr = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') continue;
    if (allow_tab_cr && (c == '\t' || c == '\r')) continue;
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return false;
    }
  }
  return true;
}

}  // namespace chprg::fuzzing
