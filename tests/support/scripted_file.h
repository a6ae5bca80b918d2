// A File over bytes in memory, with a damaged spot and short reads on demand.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace chprg::testing {

class ScriptedFile : public File {
 public:
  explicit ScriptedFile(std::string bytes) : bytes_(std::move(bytes)) {}

  /// Every read whose range reaches `offset` fails with `error`, as a disk
  /// read over a bad sector does; bytes in front of it can still be read.
  ScriptedFile& damaged_from(std::size_t offset, HostError error = std::errc::io_error) {
    damaged_from_ = offset;
    damage_ = error;
    return *this;
  }
  /// No read delivers more than `limit` bytes (a pipe, a terminal).
  ScriptedFile& at_most(std::size_t limit) {
    read_limit_ = limit;
    return *this;
  }
  ScriptedFile& closing_with(HostError error) {
    close_error_ = error;
    return *this;
  }
  ScriptedFile& as_device() {
    device_ = true;
    return *this;
  }

  /// How far into the bytes reads have got.
  std::size_t offset() const { return offset_; }
  int read_count() const { return reads_; }
  bool closed() const { return closed_; }

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    ++reads_;
    if (closed_) return {0, std::errc::bad_file_descriptor};
    const std::size_t wanted = std::min(into.size(), read_limit_);
    if (damaged_from_ && offset_ + wanted > *damaged_from_) return {0, damage_};
    const std::size_t size = std::min(wanted, bytes_.size() - offset_);
    std::memcpy(into.data(), bytes_.data() + offset_, size);
    offset_ += size;
    return {size};
  }
  HostResult<std::size_t> write(std::span<const std::uint8_t>) override {
    return {0, std::errc::bad_file_descriptor};
  }
  HostError close() override {
    if (closed_) return no_host_error;
    closed_ = true;
    return close_error_;
  }
  FileIdentity identity() const override { return {1, 2}; }
  bool is_character_device() const override { return device_; }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  std::optional<std::size_t> damaged_from_;
  HostError damage_ = std::errc::io_error;
  std::size_t read_limit_ = static_cast<std::size_t>(-1);
  HostError close_error_ = no_host_error;
  bool device_ = false;
  bool closed_ = false;
  int reads_ = 0;
};

}  // namespace chprg::testing
