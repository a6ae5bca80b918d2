#include "run/link_record.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace chprg {
namespace {

// A full transfer: open, DTR, RTS, two CTS samples, 512 bytes, DTR, close.
constexpr std::size_t events_of_a_transfer = 520;

void append_settings(FixedText<32>& text, const LineSettings& settings) {
  text.append_number(settings.baud).append(',').append(settings.parity).append(',');
  text.append_number(settings.data_bits).append(',').append_number(settings.stop_bits);
}

}  // namespace

void LinkRecord::start(std::int64_t start_ns, bool tracing) {
  start_ns_ = start_ns;
  tracing_ = tracing;
  if (tracing_) events_.reserve(events_of_a_transfer);
}

void LinkRecord::add(LinkEventKind kind, int value, int index) {
  // Past the memory set aside, an event would cost an allocation inside a
  // pause; a trace of a normal run never gets there.
  if (!tracing_ || events_.size() == events_.capacity()) return;
  events_.push_back({clock_.now_ns(), kind, value, index});
}

void LinkRecord::opened(std::string_view port_name, std::string_view device,
                        const LineSettings& settings) {
  port_.clear();
  port_.append(port_name);
  device_.clear();
  device_.append(device);
  settings_.clear();
  append_settings(settings_, settings);
  add(LinkEventKind::open);
  add(LinkEventKind::dtr, 1);
  add(LinkEventKind::rts, settings.rts_asserted ? 1 : 0);
}

void LinkRecord::open_failed(std::string_view port_name, std::string_view device, HostError error) {
  port_.clear();
  port_.append(port_name);
  device_.clear();
  device_.append(device);
  add(LinkEventKind::open_failed, static_cast<int>(error));
}

void LinkRecord::cts_sampled(bool asserted) {
  ++cts_samples_;
  add(LinkEventKind::cts, asserted ? 16 : 0);
}

void LinkRecord::byte_sent(std::uint8_t value) {
  add(LinkEventKind::byte, value, bytes_sent_);
  ++bytes_sent_;
}

void LinkRecord::closed() {
  add(LinkEventKind::dtr, 0);
  add(LinkEventKind::close);
}

std::int64_t LinkRecord::elapsed_us() const {
  return (clock_.now_ns() - start_ns_) / 1000;
}

bool LinkRecord::write_trace(FileSystem& files, const std::string& path,
                             std::string_view program) const {
  HostResult<std::unique_ptr<File>> opened = files.open_for_writing(path);
  if (!opened.ok()) return false;
  File& file = *opened.value;
  bool ok = true;
  const auto put = [&](std::string_view text) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const HostResult<std::size_t> written = file.write(bytes);
    ok = ok && written.ok() && written.value == bytes.size();
  };
  FixedText<256> line;
  line.append("# ").append(program).append(" link trace: microseconds since the start, event, ");
  line.append("details\n");
  put(line.view());
  for (const LinkEvent& event : events_) {
    line.clear();
    line.append_number((event.time_ns - start_ns_) / 1000).append(' ');
    char hex[8];
    switch (event.kind) {
      case LinkEventKind::open:
        line.append("OPEN port=").append(port_.view()).append(" device=").append(device_.view());
        line.append(" asked=").append(settings_.view()).append(" confirmed=");
        line.append(settings_.view());
        break;
      case LinkEventKind::open_failed:
        line.append("OPEN port=").append(port_.view()).append(" device=").append(device_.view());
        line.append(" failed=\"").append(std::strerror(event.value)).append('"');
        break;
      case LinkEventKind::dtr:
        line.append("DTR ").append_number(event.value);
        break;
      case LinkEventKind::rts:
        line.append("RTS ").append_number(event.value);
        break;
      case LinkEventKind::cts:
        line.append("CTS ").append_number(event.value);
        line.append(event.value != 0 ? " asserted" : " negated");
        break;
      case LinkEventKind::byte:
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(event.value));
        line.append("BYTE ").append(hex).append(" index=").append_number(event.index);
        break;
      case LinkEventKind::close:
        line.append("CLOSE port=").append(port_.view());
        break;
    }
    line.append('\n');
    put(line.view());
  }
  const HostError closed = file.close();
  return ok && closed == no_host_error;
}

}  // namespace chprg
