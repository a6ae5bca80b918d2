#include "run/observed_serial_ports.h"

#include <utility>

namespace chprg {
namespace {

// Every call of SerialDevice is passed on, those with a default in the
// interface as well: a call left to the default would change what the link does.
class ObservedDevice : public SerialDevice {
 public:
  ObservedDevice(std::unique_ptr<SerialDevice> device, LinkRecord& record)
      : device_(std::move(device)), record_(record) {}
  ~ObservedDevice() override { close(); }
  ObservedDevice(const ObservedDevice&) = delete;
  ObservedDevice& operator=(const ObservedDevice&) = delete;

  HostError send_byte(std::uint8_t value) override {
    record_.byte_sent(value);
    return device_->send_byte(value);
  }
  std::optional<Departure> last_departure() const override { return device_->last_departure(); }
  Rehearsal* send_rehearsal() override { return device_->send_rehearsal(); }
  bool cts_asserted() override {
    const bool asserted = device_->cts_asserted();
    record_.cts_sampled(asserted);
    return asserted;
  }
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override {
    const bool asserted = device_->cts_asserted_awaiting_release(bound);
    record_.cts_sampled(asserted);
    return asserted;
  }
  HostError link_failure() const override { return device_->link_failure(); }
  HostResult<ModemLines> modem_lines() override { return device_->modem_lines(); }
  HostResult<std::vector<ModemLinesReport>> modem_line_reports(
      std::chrono::milliseconds wait) override {
    return device_->modem_line_reports(wait);
  }
  HostError await_delivery(std::chrono::milliseconds bound) override {
    return device_->await_delivery(bound);
  }
  void ask_while_waiting(WaitQuestion* question) override { device_->ask_while_waiting(question); }
  void close() override {
    if (closed_) return;
    closed_ = true;
    device_->close();
    record_.closed();
  }

 private:
  std::unique_ptr<SerialDevice> device_;
  LinkRecord& record_;
  bool closed_ = false;
};

}  // namespace

PortDescription ObservedSerialPorts::describe(std::string_view port_name) {
  opened_port_ = ports_.describe(port_name);
  return opened_port_;
}

HostResult<std::unique_ptr<SerialDevice>> ObservedSerialPorts::open(std::string_view port_name,
                                                                    const LineSettings& settings) {
  return observed(port_name, ports_.open(port_name, settings), settings);
}

HostResult<std::unique_ptr<SerialDevice>> ObservedSerialPorts::open_device(
    const std::string& device, const LineSettings& settings) {
  return observed(device, ports_.open_device(device, settings), settings);
}

HostResult<std::unique_ptr<SerialDevice>> ObservedSerialPorts::observed(
    std::string_view port_name, HostResult<std::unique_ptr<SerialDevice>> opened,
    const LineSettings& settings) {
  if (!opened.ok()) {
    record_.open_failed(port_name, opened_port_.device, opened.error);
    return opened;
  }
  record_.opened(port_name, opened_port_.device, settings);
  return {std::make_unique<ObservedDevice>(std::move(opened.value), record_)};
}

}  // namespace chprg
