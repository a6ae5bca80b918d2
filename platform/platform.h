// The services that the programs take from the host, in one bundle.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/serial_device.h"
#include "platform/system_services.h"

namespace chprg {

struct Platform {
  Console& console;
  SystemServices& system;
  FileSystem& files;
  SerialPorts& ports;
  Clock& clock;
};

/// The host's real services (platform/posix/ or platform/windows/).
Platform& host_platform();

}  // namespace chprg
