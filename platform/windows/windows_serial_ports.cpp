#include "platform/windows/windows_serial_ports.h"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_host_error.h"
#include "platform/windows/windows_text.h"

namespace chprg {
namespace {

using std::errc;
using SteadyClock = std::chrono::steady_clock;

// Buffer sizes asked of the driver, as the old system's port had.
constexpr DWORD queue_size = 512;

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
           return up(x) == up(y);
         });
}

// "COM7" (any case) as the device path "\\.\COM7"; the device namespace
// reaches COM10 and up, which the plain name does not.
std::string device_path_of(std::string_view view) {
  std::string named(view);
  if (named.ends_with(':')) named.pop_back();
  if (named.size() > 3 && ascii_equal_ignoring_case(std::string_view(named).substr(0, 3), "COM") &&
      std::all_of(named.begin() + 3, named.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return "\\\\.\\COM" + named.substr(3);
  }
  return named;
}

HANDLE open_port_handle(const std::string& path, DWORD access) {
  // A device path is taken as it is, not as a file path on a drive.
  std::wstring name = wide_from_utf8(path);
  std::replace(name.begin(), name.end(), L'/', L'\\');
  // No sharing: the port belongs to this program until the close.
  return ::CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Why a port could not be opened. A COM port has no access list of its own
// and is opened without sharing: denied means another program has it open.
HostError port_open_error() {
  const DWORD code = ::GetLastError();
  return code == ERROR_ACCESS_DENIED ? errc::device_or_resource_busy : host_error_from_win32(code);
}

HostError check_serial(HANDLE handle, DCB& state) {
  state = DCB{};
  state.DCBlength = sizeof state;
  if (::GetFileType(handle) != FILE_TYPE_CHAR || !::GetCommState(handle, &state)) {
    return errc::inappropriate_io_control_operation;
  }
  return no_host_error;
}

HostError configure_line(HANDLE handle, const LineSettings& settings, DWORD write_timeout_ms) {
  DCB state{};
  if (const HostError e = check_serial(handle, state); e != no_host_error) return e;
  state.BaudRate = static_cast<DWORD>(settings.baud);
  state.ByteSize = static_cast<BYTE>(settings.data_bits);
  state.Parity = settings.parity == 'E'   ? EVENPARITY
                 : settings.parity == 'O' ? ODDPARITY
                                          : NOPARITY;
  state.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  state.fBinary = TRUE;
  state.fParity = settings.parity != 'N';
  // No flow control of any kind: CTS and DSR never hold up sending, bytes
  // from the radio are no XON/XOFF, and the link never sends one of its own.
  state.fOutxCtsFlow = FALSE;
  state.fOutxDsrFlow = FALSE;
  state.fDsrSensitivity = FALSE;
  state.fTXContinueOnXoff = TRUE;
  state.fOutX = FALSE;
  state.fInX = FALSE;
  state.fErrorChar = FALSE;
  state.fNull = FALSE;
  state.fAbortOnError = FALSE;
  state.fDtrControl = DTR_CONTROL_ENABLE;
  state.fRtsControl = settings.rts_asserted ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  if (!::SetCommState(handle, &state)) return errc::invalid_argument;

  // SetCommState() may take parts of the settings: check what the line has.
  DCB now{};
  now.DCBlength = sizeof now;
  if (!::GetCommState(handle, &now) || now.BaudRate != state.BaudRate ||
      now.ByteSize != state.ByteSize || now.Parity != state.Parity ||
      now.StopBits != state.StopBits) {
    return errc::invalid_argument;
  }

  // Reads return what has arrived at once (the link never reads); a write
  // that the driver cannot take within the bound comes back short.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = write_timeout_ms;
  if (!::SetCommTimeouts(handle, &timeouts)) return last_win32_error();
  return no_host_error;
}

class Win32SerialDevice : public SerialDevice {
 public:
  Win32SerialDevice(HANDLE handle, const SerialDeviceLimits& limits)
      : handle_(handle), limits_(limits) {}
  ~Win32SerialDevice() override { close(); }
  Win32SerialDevice(const Win32SerialDevice&) = delete;
  Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

  HostError send_byte(std::uint8_t value) override {
    if (handle_ == INVALID_HANDLE_VALUE) return errc::bad_file_descriptor;
    DWORD put = 0;
    if (!::WriteFile(handle_, &value, 1, &put, nullptr)) return last_win32_error();
    // The write time-out passed with the byte still not taken.
    return put == 1 ? no_host_error : errc::timed_out;
  }

  bool cts_asserted() override {
    DWORD lines = 0;
    if (handle_ == INVALID_HANDLE_VALUE || !::GetCommModemStatus(handle_, &lines)) return false;
    return (lines & MS_CTS_ON) != 0;
  }

  HostResult<ModemLines> modem_lines() override {
    if (handle_ == INVALID_HANDLE_VALUE) return {{}, errc::bad_file_descriptor};
    DWORD lines = 0;
    // A driver without modem control (a USB adapter's or a virtual one)
    // refuses the call: it has no lines to show.
    if (!::GetCommModemStatus(handle_, &lines)) return {{}, errc::operation_not_supported};
    return {{(lines & MS_CTS_ON) != 0, (lines & MS_DSR_ON) != 0, (lines & MS_RLSD_ON) != 0,
             (lines & MS_RING_ON) != 0}};
  }

  void close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    drain(handle);
    std::this_thread::sleep_for(limits_.close_pause);
    ::EscapeCommFunction(handle, CLRDTR);
    ::CloseHandle(handle);
  }

 private:
  // Waits until the driver has passed every byte on. FlushFileBuffers()
  // cannot be bounded (a stuck transmitter holds it), so the queue is
  // watched instead, and what is left after the bound is discarded.
  void drain(HANDLE handle) const {
    const auto deadline = SteadyClock::now() + limits_.drain_wait;
    for (;;) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!::ClearCommError(handle, &errors, &status)) break;
      if (status.cbOutQue == 0) return;
      if (SteadyClock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // about one byte at 4800 baud
    }
    ::PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
  }

  HANDLE handle_;
  SerialDeviceLimits limits_;
};

}  // namespace

// An open device that the ports can close for a process about to be ended.
class WindowsSerialPorts::Tracked : public SerialDevice {
 public:
  Tracked(WindowsSerialPorts& ports, std::unique_ptr<SerialDevice> device)
      : ports_(ports), device_(std::move(device)) {}
  ~Tracked() override {
    close();
    ports_.forget(this);
  }

  HostError send_byte(std::uint8_t value) override {
    std::lock_guard lock(mutex_);
    return device_->send_byte(value);
  }
  std::optional<Departure> last_departure() const override {
    std::lock_guard lock(mutex_);
    return device_->last_departure();
  }
  bool cts_asserted() override {
    std::lock_guard lock(mutex_);
    return device_->cts_asserted();
  }
  bool cts_asserted_awaiting_release(std::chrono::milliseconds bound) override {
    std::lock_guard lock(mutex_);
    return device_->cts_asserted_awaiting_release(bound);
  }
  HostError link_failure() const override {
    std::lock_guard lock(mutex_);
    return device_->link_failure();
  }
  void ask_while_waiting(WaitQuestion* question) override {
    std::lock_guard lock(mutex_);
    device_->ask_while_waiting(question);
  }
  HostResult<ModemLines> modem_lines() override {
    std::lock_guard lock(mutex_);
    return device_->modem_lines();
  }
  HostResult<std::vector<ModemLinesReport>> modem_line_reports(
      std::chrono::milliseconds wait) override {
    std::lock_guard lock(mutex_);
    return device_->modem_line_reports(wait);
  }
  HostError await_delivery(std::chrono::milliseconds bound) override {
    std::lock_guard lock(mutex_);
    return device_->await_delivery(bound);
  }
  void close() override {
    std::lock_guard lock(mutex_);
    device_->close();
  }

 private:
  WindowsSerialPorts& ports_;
  mutable std::mutex mutex_;
  std::unique_ptr<SerialDevice> device_;
};

HostResult<std::unique_ptr<SerialDevice>> open_serial_device(const std::string& path,
                                                             const LineSettings& settings,
                                                             const SerialDeviceLimits& limits) {
  if (path.empty()) return {nullptr, errc::no_such_device};
  const HANDLE handle = open_port_handle(path, GENERIC_READ | GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, port_open_error()};
  ::SetupComm(handle, queue_size, queue_size);
  const HostError error =
      configure_line(handle, settings, static_cast<DWORD>(limits.send_wait.count()));
  if (error != no_host_error) {
    ::CloseHandle(handle);
    return {nullptr, error};
  }
  ::EscapeCommFunction(handle, SETDTR);
  ::EscapeCommFunction(handle, settings.rts_asserted ? SETRTS : CLRRTS);
  ::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR);
  return {std::make_unique<Win32SerialDevice>(handle, limits)};
}

HostResult<std::unique_ptr<File>> open_serial_file(const std::string& path) {
  if (path.empty()) return {nullptr, errc::no_such_device};
  const HANDLE handle = open_port_handle(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, port_open_error()};
  DCB state{};
  HostError error = check_serial(handle, state);
  if (error == no_host_error) {
    // The line's speed and format stay as the port has them; a read waits
    // for the first byte and returns what has come.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 20;
    if (!::SetCommTimeouts(handle, &timeouts)) error = last_win32_error();
  }
  if (error != no_host_error) {
    ::CloseHandle(handle);
    return {nullptr, error};
  }
  return {make_handle_file(handle, true)};
}

HostResult<std::unique_ptr<SerialDevice>> WindowsSerialPorts::open_target(
    const PortTarget& target, const LineSettings& settings) {
  HostResult<std::unique_ptr<SerialDevice>> opened =
      MappedSerialPorts::open_target(target, settings);
  if (!opened.ok()) return opened;
  auto tracked = std::make_unique<Tracked>(*this, std::move(opened.value));
  std::lock_guard lock(mutex_);
  open_.push_back(tracked.get());
  return {std::move(tracked)};
}

HostResult<std::unique_ptr<SerialDevice>> WindowsSerialPorts::open_local(
    const std::string& path, const LineSettings& settings) {
  return open_serial_device(path, settings);
}

HostResult<std::unique_ptr<File>> WindowsSerialPorts::open_local_for_reading(
    const std::string& path) {
  return open_serial_file(path);
}

void WindowsSerialPorts::close_open_devices() {
  std::lock_guard lock(mutex_);
  for (Tracked* device : open_) device->close();
}

void WindowsSerialPorts::forget(Tracked* device) {
  std::lock_guard lock(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), device), open_.end());
}

const HostPortNaming& host_port_naming() {
  // Device Manager shows an adapter's COM number.
  static constexpr HostPortNaming naming{"COM1", "COM2", "COM7", true, device_path_of};
  return naming;
}

}  // namespace chprg
