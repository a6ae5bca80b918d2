#include "platform/windows/windows_system_services.h"
#include "platform/port_map.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/windows/windows_host_error.h"
#include "platform/windows/windows_text.h"

namespace chprg {
namespace {

// The one instance whose handler is installed; the system calls the handler
// without a context of its own.
std::atomic<WindowsSystemServices*> installed{nullptr};
std::atomic<bool> ending{false};

}  // namespace

bool console_owned_alone(unsigned long processes) {
  // Started from a prompt, the prompt is in the list too.
  return processes == 1;
}

SystemVersion WindowsSystemServices::version() {
  // The system the programs were made for, at a level with sharing and
  // extended error reports, which this host provides.
  return {3, 30};
}

void WindowsSystemServices::settle_process() {
  // A missing drive or an empty card reader is an error result, never a
  // dialog box waiting for someone to click it.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

int __stdcall WindowsSystemServices::on_control_event(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // handled: the run goes on
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      // The system ends the process when this returns (or after its own
      // time limit): release the port first, once.
      WindowsSystemServices* services = installed.load();
      if (services != nullptr && !ending.exchange(true) && services->on_end_) services->on_end_();
      ::ExitProcess(0);
    }
    default:
      return FALSE;
  }
}

void WindowsSystemServices::break_checking_off() {
  installed.store(this);
  handler_installed_ = ::SetConsoleCtrlHandler(on_control_event, TRUE) != 0;
}

void WindowsSystemServices::restore_break_checking() {
  if (handler_installed_) {
    ::SetConsoleCtrlHandler(on_control_event, FALSE);
    handler_installed_ = false;
  }
  installed.store(nullptr);
}

std::optional<std::string> WindowsSystemServices::variable(const char* name) {
  return process_variable(name);
}

std::optional<std::string> process_variable(const std::string& name) {
  // The wide environment, so that a path in any script arrives whole; the
  // narrow one is in the ANSI code page.
  const std::wstring wide_name = wide_from_utf8(name);
  // The size asked for counts the terminating null: 1 for a set, empty one.
  const DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  if (got >= needed || (got == 0 && ::GetLastError() != ERROR_SUCCESS)) {
    return std::nullopt;  // changed meanwhile
  }
  value.resize(got);
  return utf8_from_wide(value);
}

Language WindowsSystemServices::message_language() {
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_HUNGARIAN ? Language::hungarian
                                                                       : Language::english;
}

HostHelp WindowsSystemServices::help() {
  return {"COM1 and COM2", false, false};
}

std::string_view WindowsSystemServices::error_words(HostError error) {
  if (error == no_host_error) return SystemServices::error_words(error);
  return win32_error_words(error);
}

bool WindowsSystemServices::console_closes_at_end() {
  DWORD processes[2] = {};
  return console_owned_alone(::GetConsoleProcessList(processes, 2));
}

void WindowsSystemServices::exit_process(int status) {
  // Ended at once, as _Exit ends a POSIX process: no library clean-up runs,
  // which could wait for a lock that a thread ended in the middle (a name
  // lookup that was given up) still holds.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

}  // namespace chprg
