#include "platform/system_services.h"

#include <cstring>

namespace chprg {

std::string_view SystemServices::error_words(HostError error) {
  if (error == no_host_error) return "no error reported";
  return std::strerror(static_cast<int>(error));
}

}  // namespace chprg
