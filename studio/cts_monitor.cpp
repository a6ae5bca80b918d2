#include "studio/cts_monitor.h"

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/serial_device.h"
#include "tools/ports/watched_port.h"

namespace chprg {
namespace {

// As often as a person would notice a change; the port's driver answers a
// status query at once.
constexpr auto sample_interval = std::chrono::milliseconds(100);
// A port that would not open is tried again this much later.
constexpr auto reopen_interval = std::chrono::milliseconds(1000);

}  // namespace

const char* cts_state_name(CtsState state) {
  switch (state) {
    case CtsState::asserted:
      return "asserted";
    case CtsState::not_asserted:
      return "not_asserted";
    case CtsState::unknown:
      break;
  }
  return "unknown";
}

CtsMonitor::CtsMonitor(EventHub& events) : events_(events), thread_([this] { run(); }) {}

CtsMonitor::~CtsMonitor() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void CtsMonitor::watch(const std::string& device) {
  {
    std::lock_guard lock(mutex_);
    if (device == device_) return;
    device_ = device;
    ++generation_;
  }
  changed_.notify_all();
}

void CtsMonitor::pause() {
  std::unique_lock lock(mutex_);
  paused_ = true;
  ++generation_;
  // What was seen before the transfer says nothing about the radio after it:
  // a wait for the next radio must see a sample of its own.
  state_ = CtsState::unknown;
  reason_ = "the port is taken by the transfer";
  changed_.notify_all();
  changed_.wait(lock, [&] { return !holding_; });
}

void CtsMonitor::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    ++generation_;
  }
  changed_.notify_all();
}

CtsState CtsMonitor::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::string CtsMonitor::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

std::string CtsMonitor::state_json() const {
  std::lock_guard lock(mutex_);
  const nlohmann::json json = {
      {"state", cts_state_name(state_)}, {"device", device_}, {"reason", reason_}};
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void CtsMonitor::set_state(CtsState state, std::string reason) {
  {
    std::lock_guard lock(mutex_);
    if (state == state_ && reason == reason_) return;
    state_ = state;
    reason_ = std::move(reason);
  }
  events_.publish({"cts", state_json()});
}

void CtsMonitor::run() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (paused_ || device_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const unsigned generation = generation_;
    const std::string device = device_;
    holding_ = true;
    lock.unlock();

    HostResult<std::unique_ptr<SerialDevice>> opened =
        open_watched_port(watched_target(device), LineSettings{});
    if (!opened.ok()) {
      set_state(CtsState::unknown,
                "the port does not open: " + std::make_error_code(opened.error).message());
    }
    while (opened.ok()) {
      const HostResult<ModemLines> lines = opened.value->modem_lines();
      if (lines.ok()) {
        set_state(lines.value.cts ? CtsState::asserted : CtsState::not_asserted, {});
      } else if (lines.error == std::errc::operation_not_supported) {
        set_state(CtsState::unknown, "the device has no modem lines");
      } else {
        set_state(CtsState::unknown,
                  "the port was lost: " + std::make_error_code(lines.error).message());
        break;
      }
      std::unique_lock wait(mutex_);
      if (changed_.wait_for(wait, sample_interval,
                            [&] { return ending_ || generation_ != generation; })) {
        break;
      }
    }
    if (opened.ok()) opened.value->close();
    opened.value.reset();

    lock.lock();
    holding_ = false;
    changed_.notify_all();
    if (generation_ == generation && !ending_) {
      changed_.wait_for(lock, reopen_interval,
                        [&] { return ending_ || generation_ != generation; });
    }
  }
}

}  // namespace chprg
