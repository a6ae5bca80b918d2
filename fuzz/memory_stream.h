// A stdio stream whose bytes the fuzz target reads back (POSIX
// open_memstream: the fuzz targets are built on Linux only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
/// where `allow_tab_cr`), and no C1 control as UTF-8. Searched with memchr(),
/// which the coverage instrumentation leaves alone: a byte loop here costs
/// more than the code under test.
inline bool terminal_safe(const std::string& text, bool allow_tab_cr = false) {
  const auto holds = [&](unsigned char byte) {
    return std::memchr(text.data(), byte, text.size()) != nullptr;
  };
  for (unsigned byte = 0; byte < 0x20; ++byte) {
    if (byte == '\n' || (allow_tab_cr && (byte == '\t' || byte == '\r'))) continue;
    if (holds(static_cast<unsigned char>(byte))) return false;
  }
  if (holds(0x7F)) return false;
  for (const char* at = text.data();
       const void* found =
           std::memchr(at, 0xC2, static_cast<std::size_t>(text.data() + text.size() - at));) {
    const char* lead = static_cast<const char*>(found);
    if (lead + 1 < text.data() + text.size() && static_cast<unsigned char>(lead[1]) < 0xA0) {
      return false;
    }
    at = lead + 1;
  }
  return true;
}

}  // namespace chprg::fuzzing
