// COM1 and COM2 through the port map, opened on the host's serial driver or
// over its sockets: the part of a host's ports that is the same everywhere.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/port_map.h"
#include "platform/serial_device.h"

namespace chprg {

class NetworkConnector;

class MappedSerialPorts : public SerialPorts {
 public:
  /// Ports named as `naming` says, the network ones over `network`.
  MappedSerialPorts(const HostPortNaming& naming, NetworkConnector& network)
      : naming_(naming), network_(network) {}

  PortDescription describe(std::string_view port_name) override;
  HostResult<std::unique_ptr<SerialDevice>> open(std::string_view port_name,
                                                 const LineSettings& settings) override;
  HostResult<std::unique_ptr<SerialDevice>> open_device(const std::string& device,
                                                        const LineSettings& settings) override;
  HostResult<std::unique_ptr<File>> open_for_reading(std::string_view port_name) override;

  /// Opens what `target` leads to, refused before anything is opened when
  /// its variable is set but empty or it leads nowhere (no_such_device): a
  /// network URL over the host's sockets, a local device on the host's
  /// driver, which refuses the system console (permission_denied).
  virtual HostResult<std::unique_ptr<SerialDevice>> open_target(const PortTarget& target,
                                                                const LineSettings& settings);

  /// True when `path` is (or leads to) a terminal the system uses as its
  /// console; a host that has none says false.
  virtual bool is_system_console(const std::string& path) {
    static_cast<void>(path);
    return false;
  }

 protected:
  virtual HostResult<std::unique_ptr<SerialDevice>> open_local(const std::string& path,
                                                               const LineSettings& settings) = 0;
  virtual HostResult<std::unique_ptr<File>> open_local_for_reading(const std::string& path) = 0;
  /// The group that owns the device node, where the host tells.
  virtual std::string owner_group(const std::string& path) {
    static_cast<void>(path);
    return {};
  }
  /// Opens the network port at `url` (defined with the network device,
  /// platform/rfc2217/mapped_network_port.cpp).
  virtual HostResult<std::unique_ptr<SerialDevice>> open_network(const std::string& url,
                                                                 const LineSettings& settings);
  virtual PortTarget map(std::string_view port_name) {
    return map_port(port_name, naming_, process_variable);
  }

 private:
  const HostPortNaming& naming_;
  NetworkConnector& network_;
};

/// The host's ports, also for a tool that opens a device it was named.
MappedSerialPorts& host_serial_ports();

}  // namespace chprg
