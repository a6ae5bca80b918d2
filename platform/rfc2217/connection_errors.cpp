#include "platform/rfc2217/connection_errors.h"

namespace chprg {

HostError reach_error(HostError error) {
  switch (error) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
    case std::errc::operation_would_block:
      return std::errc::host_unreachable;
    case std::errc::no_buffer_space:
      return std::errc::not_enough_memory;
    default:
      return error;
  }
}

HostError lost_error(HostError error) {
  return error == std::errc::timed_out ? std::errc::connection_aborted : error;
}

}  // namespace chprg
