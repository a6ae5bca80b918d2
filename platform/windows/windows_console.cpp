#include "platform/windows/windows_console.h"

#include <windows.h>

#include <string>

#include "platform/code_page_437.h"
#include "platform/windows/windows_text.h"

namespace chprg {
namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// Keys that alone are no keystroke: the shift keys and the locks.
bool is_modifier(WORD key) {
  switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

void WindowsConsole::write(std::string_view cp437) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    // The characters themselves, whatever the console's code page.
    const std::wstring text = wide_from_utf8(cp437_to_utf8(cp437));
    std::size_t done = 0;
    while (done < text.size()) {
      DWORD put = 0;
      if (!::WriteConsoleW(out, text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                           nullptr) ||
          put == 0) {
        return;  // console output is never checked
      }
      done += put;
    }
    return;
  }
  // Redirected: the bytes exactly, no line-end translation.
  while (!cp437.empty()) {
    DWORD put = 0;
    if (!::WriteFile(out, cp437.data(), static_cast<DWORD>(cp437.size()), &put, nullptr) ||
        put == 0) {
      return;
    }
    cp437.remove_prefix(put);
  }
}

bool WindowsConsole::stdout_is_console() {
  return is_console(STD_OUTPUT_HANDLE);
}

bool WindowsConsole::stdin_is_console() {
  return is_console(STD_INPUT_HANDLE);
}

bool WindowsConsole::may_take_keyboard() {
  return is_console(STD_INPUT_HANDLE);
}

void WindowsConsole::wait_for_key(int settle_ms) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!::GetConsoleMode(in, &saved)) return;
  // Key events one by one: no line editing, no echo, Ctrl-C as a key.
  ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                   ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT |
                                                   ENABLE_WINDOW_INPUT));
  ::Sleep(static_cast<DWORD>(settle_ms));
  ::FlushConsoleInputBuffer(in);  // keys typed before the pause do not end it
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  ::SetConsoleMode(in, saved);
}

}  // namespace chprg
