#include "tests/support/scripted_serial_port.h"

#include "tests/support/scripted_file.h"

#include <algorithm>
#include <utility>

namespace chprg::testing {

CtsScript cts_always(bool asserted) {
  return [asserted](int, std::size_t) { return asserted; };
}

CtsScript cts_by_read(std::vector<bool> levels) {
  return [levels = std::move(levels)](int read_number, std::size_t) {
    const std::size_t index = static_cast<std::size_t>(read_number - 1);
    return levels.empty() ? false : levels[std::min(index, levels.size() - 1)];
  };
}

CtsScript cts_until_bytes(std::size_t count) {
  return [count](int, std::size_t bytes_sent) { return bytes_sent < count; };
}

std::string ScriptedLine::sent_bytes() const {
  std::string bytes;
  for (const SentByte& b : sent) bytes.push_back(static_cast<char>(b.value));
  return bytes;
}

HostError ScriptedSerialDevice::send_byte(std::uint8_t value) {
  if (closed_) return std::errc::bad_file_descriptor;
  if (broken()) return std::errc::connection_reset;
  if (line_.fail_from_byte && line_.sent.size() >= *line_.fail_from_byte) {
    return line_.write_failure;
  }
  if (line_.waits_at_byte == line_.sent.size() && question_ != nullptr) {
    ++line_.questions_put;
    if (question_->give_up()) return std::errc::interrupted;
  }
  const std::int64_t now = line_.clock.now_ns();
  const std::size_t index = line_.sent.size();
  line_.sent.push_back(
      {value, now,
       line_.departure_after ? std::optional(now + line_.departure_after(index)) : std::nullopt});
  if (line_.during_send) line_.during_send(index);
  return no_host_error;
}

std::optional<Departure> ScriptedSerialDevice::last_departure() const {
  if (line_.sent.empty() || !line_.sent.back().left_ns) return std::nullopt;
  return Departure{*line_.sent.back().left_ns, *line_.sent.back().left_ns};
}

bool ScriptedSerialDevice::cts_asserted() {
  ++line_.cts_reads;
  line_.cts_read_at.push_back(line_.clock.now_ns());
  return !closed_ && !broken() && line_.cts(line_.cts_reads, line_.sent.size());
}

bool ScriptedSerialDevice::cts_asserted_awaiting_release(std::chrono::milliseconds bound) {
  line_.release_bounds.push_back(bound);
  return cts_asserted();
}

bool ScriptedSerialDevice::broken() const {
  return line_.broken_at_cts_read && line_.cts_reads >= *line_.broken_at_cts_read;
}

HostError ScriptedSerialDevice::link_failure() const {
  return broken() ? std::errc::connection_reset : no_host_error;
}

void ScriptedSerialDevice::close() {
  if (closed_) return;
  closed_ = true;
  line_.is_open = false;
  ++line_.closes;
}

HostResult<std::unique_ptr<SerialDevice>> ScriptedSerialPorts::open(std::string_view port_name,
                                                                    const LineSettings& settings) {
  const auto found = lines.find(port_name);
  if (found == lines.end()) return {nullptr, std::errc::no_such_device};
  ScriptedLine& line = *found->second;
  if (line.open_failure != no_host_error) return {nullptr, line.open_failure};
  line.settings = settings;
  line.is_open = true;
  ++line.opens;
  return {std::make_unique<ScriptedSerialDevice>(line)};
}

HostResult<std::unique_ptr<File>> ScriptedSerialPorts::open_for_reading(
    std::string_view port_name) {
  opened_for_reading.emplace_back(port_name);
  const auto data = readable.find(port_name);
  if (data == readable.end()) return {nullptr, std::errc::no_such_file_or_directory};
  return {std::make_unique<ScriptedFile>(data->second)};
}

}  // namespace chprg::testing
