#include "link/serial_link.h"

#include <array>
#include <charconv>
#include <utility>

#include "errors/error_number.h"
#include "errors/host_error_map.h"
#include "errors/run_time_error.h"

namespace chprg {
namespace {

// What a settings text leaves out: the old system's defaults. CS and DS then
// wait a second, which the link cannot honour, so a usable text names both.
constexpr int default_speed = 300;
constexpr char default_parity = 'E';
constexpr int default_data_bits = 7;
constexpr int default_stop_bits = 1;
constexpr int default_status_wait_ms = 1000;

constexpr std::array<int, 11> line_speeds{75,   110,  150,  300,  600,  1200,
                                          1800, 2400, 4800, 9600, 19200};

std::optional<int> number_of(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 0 || value > 65535) return std::nullopt;
  return value;
}

// The next comma-separated field of `rest`, which loses it and its comma.
std::string_view next_field(std::string_view& rest) {
  const auto comma = rest.find(',');
  const std::string_view field = rest.substr(0, comma);
  rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  return field;
}

bool take_positional(std::string_view field, int position, LineSettings& line) {
  if (field.empty()) return true;  // the default stays
  if (position == 1) {
    if (field.size() != 1) return false;
    const char parity = field[0];
    if (parity != 'N' && parity != 'E' && parity != 'O') return false;
    line.parity = parity;
    return true;
  }
  const auto value = number_of(field);
  if (!value) return false;
  switch (position) {
    case 0:
      for (int speed : line_speeds) {
        if (speed == *value) {
          line.baud = speed;
          return true;
        }
      }
      return false;
    case 2:
      if (*value < 5 || *value > 8) return false;
      line.data_bits = *value;
      return true;
    default:
      if (*value != 1 && *value != 2) return false;
      line.stop_bits = *value;
      return true;
  }
}

bool take_option(std::string_view field, LinkSettings& settings) {
  if (field == "RS") {
    settings.line.rts_asserted = false;
    return true;
  }
  if (field.size() < 3) return false;
  const std::string_view name = field.substr(0, 2);
  const auto value = number_of(field.substr(2));
  if (!value) return false;
  if (name == "CD")
    settings.carrier_detect_ms = *value;
  else if (name == "CS")
    settings.clear_to_send_ms = *value;
  else if (name == "DS")
    settings.data_set_ready_ms = *value;
  else if (name == "OP")
    settings.open_ms = *value;
  else
    return false;
  return true;
}

}  // namespace

std::optional<LinkSettings> interpret_link_settings(std::string_view text) {
  if (text.empty() || text.front() != ':') return std::nullopt;
  LinkSettings settings;
  settings.line = {default_speed, default_parity, default_data_bits, default_stop_bits, true};
  settings.clear_to_send_ms = default_status_wait_ms;
  settings.data_set_ready_ms = default_status_wait_ms;

  std::string_view rest = text.substr(1);
  for (int position = 0; position < 4 && !rest.empty(); ++position) {
    if (!take_positional(next_field(rest), position, settings.line)) return std::nullopt;
  }
  while (!rest.empty()) {
    if (!take_option(next_field(rest), settings)) return std::nullopt;
  }
  // The link never waits for a status line and has no hardware handshake.
  if (settings.carrier_detect_ms != 0 || settings.clear_to_send_ms != 0 ||
      settings.data_set_ready_ms != 0) {
    return std::nullopt;
  }
  return settings;
}

SerialLink::SerialLink(std::string port_name, std::unique_ptr<SerialDevice> device)
    : port_name_(std::move(port_name)), device_(std::move(device)) {}

std::uint16_t SerialLink::status_port() const {
  if (port_name_ == "COM1") return com1_status_port;
  if (port_name_ == "COM2") return com2_status_port;
  return 0;
}

SerialLink open_link(std::string_view port_name, SerialPorts& ports, const SourceLine& statement) {
  // The fixed text always interprets; the tests hold it to that.
  const LineSettings line = interpret_link_settings(link_settings_text).value().line;
  auto opened = ports.open(port_name, line);
  if (!opened.ok()) {
    raise_run_time_error(run_time_error_for(HostOperation::open_port, opened.error),
                         {FailedOperation::open_port, port_name, opened.error}, statement);
  }
  return SerialLink(std::string(port_name), std::move(opened.value));
}

void send_byte(SerialLink& link, std::uint8_t value, const SourceLine& statement) {
  if (!link.is_open()) raise_run_time_error(error_number::bad_file_name_or_number, statement);
  const HostError error = link.device_->send_byte(value);
  if (error != no_host_error) {
    raise_run_time_error(run_time_error_for(HostOperation::send_to_port, error),
                         {FailedOperation::send_to_port, link.port_name(), error}, statement);
  }
}

std::optional<Departure> last_departure(const SerialLink& link) {
  if (!link.is_open()) return std::nullopt;
  return link.device_->last_departure();
}

Rehearsal* send_rehearsal(SerialLink& link) {
  return link.is_open() ? link.device_->send_rehearsal() : nullptr;
}

namespace {

// A sample taken on a link that has broken shows nothing of the radio.
std::uint8_t checked_sample(const SerialDevice& device, bool asserted,
                            const SourceLine& statement) {
  if (device.link_failure() != no_host_error) {
    raise_run_time_error(error_number::device_io_error, statement);
  }
  return asserted ? cts_mask : 0;
}

}  // namespace

std::uint8_t read_cts(SerialLink& link, std::uint16_t status_port, const SourceLine& statement) {
  // Without the UART's registers, the register address stands for the port
  // whose driver is asked.
  if (!link.is_open() || link.status_port() != status_port) return 0;
  return checked_sample(*link.device_, link.device_->cts_asserted(), statement);
}

std::uint8_t read_cts_after_wake_up(SerialLink& link, std::uint16_t status_port,
                                    const SourceLine& statement) {
  if (!link.is_open() || link.status_port() != status_port) return 0;
  return checked_sample(*link.device_,
                        link.device_->cts_asserted_awaiting_release(cts_release_bound), statement);
}

void confirm_delivery(SerialLink& link, const SourceLine& statement) {
  if (!link.is_open()) return;
  const HostError error = link.device_->await_delivery(delivery_bound);
  if (error != no_host_error) {
    raise_run_time_error(run_time_error_for(HostOperation::send_to_port, error),
                         {FailedOperation::send_to_port, link.port_name(), error}, statement);
  }
}

void close_link(SerialLink& link) {
  if (!link.is_open()) return;
  link.device_->close();
  link.device_.reset();
}

}  // namespace chprg
