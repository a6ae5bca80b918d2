// A channel file's bytes held in memory, read as the channel file.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace chprg {

class ChannelTextFile : public File {
 public:
  explicit ChannelTextFile(std::string text) : text_(std::move(text)) {}

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override;
  /// The text is read only.
  HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  HostError close() override;

  FileIdentity identity() const override { return {}; }
  bool is_character_device() const override { return false; }

 private:
  std::string text_;
  std::size_t next_ = 0;
  bool closed_ = false;
};

}  // namespace chprg
