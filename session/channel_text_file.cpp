#include "session/channel_text_file.h"

#include <algorithm>
#include <system_error>

namespace chprg {

HostResult<std::size_t> ChannelTextFile::read(std::span<std::uint8_t> into) {
  if (closed_) return {0, std::errc::bad_file_descriptor};
  const std::size_t count = std::min(into.size(), text_.size() - next_);
  std::copy_n(text_.begin() + static_cast<std::ptrdiff_t>(next_), count, into.begin());
  next_ += count;
  return {count};
}

HostResult<std::size_t> ChannelTextFile::write(std::span<const std::uint8_t> bytes) {
  static_cast<void>(bytes);
  return {0, std::errc::bad_file_descriptor};
}

HostError ChannelTextFile::close() {
  closed_ = true;
  return no_host_error;
}

}  // namespace chprg
