// Errors reported by the platform layer.
//
// Platform calls absorb ordinary failures themselves (EINTR, short writes that
// can be continued) and report hard failures as a portable host error code.
// The run control maps these codes to run-time error numbers in one place
// (errors/host_error_map.h); nothing else interprets them.
#pragma once

#include <system_error>
#include <utility>

namespace chprg {

using HostError = std::errc;

inline constexpr HostError no_host_error{};

/// A value or the host error that prevented it.
template <typename T>
struct HostResult {
  T value{};
  HostError error = no_host_error;

  bool ok() const { return error == no_host_error; }
};

/// Converts an errno value as the host reported it.
inline HostError host_error_from_errno(int number) {
  return static_cast<HostError>(number);
}

}  // namespace chprg
