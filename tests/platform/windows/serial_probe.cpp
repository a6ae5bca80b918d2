// The Windows serial device on its own, for a test that maps a COM port to
// a pseudo-terminal (tests/windows/com_port_on_pty.py): opens COM1 as the
// programs do (CHPRG_COM1 names the port), tries a second open while it is
// held, sends every byte value once, reads CTS, closes, and reports each step
// on standard output.
#include <cstdio>

#include "errors/host_error_map.h"
#include "platform/windows/windows_serial_ports.h"

int main() {
  chprg::WindowsSerialPorts ports;
  auto opened = ports.open("COM1", chprg::LineSettings{});
  if (!opened.ok()) {
    std::printf("open failed %d\n", static_cast<int>(opened.error));
    return 1;
  }
  std::printf("open ok\n");
  // Held by this open, the port is refused to the next one as to another
  // program: run-time error 70.
  auto second = ports.open("COM1", chprg::LineSettings{});
  std::printf(
      "second open %s %d\n", second.ok() ? "ok" : "refused",
      second.ok() ? 0 : chprg::run_time_error_for(chprg::HostOperation::open_port, second.error));
  int sent = 0;
  int reported_unsent = 0;
  int failed = 0;
  for (int value = 0; value < 256; ++value) {
    const chprg::HostError error = opened.value->send_byte(static_cast<std::uint8_t>(value));
    if (error == chprg::no_host_error) {
      ++sent;
    } else if (error == std::errc::timed_out) {
      ++reported_unsent;
    } else {
      ++failed;
    }
  }
  std::printf("sent %d reported-unsent %d failed %d\n", sent, reported_unsent, failed);
  std::printf("cts %d\n", opened.value->cts_asserted() ? 1 : 0);
  opened.value->close();
  std::printf("closed\n");
  return 0;
}
