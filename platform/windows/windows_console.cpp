#include "platform/windows/windows_console.h"

#include <windows.h>

#include <iterator>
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

// Writes bytes to a file or pipe, all of them unless it fails.
void write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;
    }
    bytes.remove_prefix(put);
  }
}

// The length of the longest start of `utf8`, at most `most` bytes, that ends
// between two characters.
std::size_t whole_characters(std::string_view utf8, std::size_t most) {
  if (utf8.size() <= most) return utf8.size();
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return end > 0 ? end : most;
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
  write_bytes(out, cp437);
}

bool WindowsConsole::stderr_is_console() {
  return is_console(STD_ERROR_HANDLE);
}

void WindowsConsole::write_to_stderr(std::string_view utf8) {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (!::GetConsoleMode(error, &mode)) {
    write_bytes(error, utf8);  // a file or pipe gets the UTF-8 text
    return;
  }
  // In pieces through a buffer of its own: the line may tell of memory run
  // out, and must not need any.
  wchar_t wide[256];
  while (!utf8.empty()) {
    const std::size_t piece = whole_characters(utf8, 128);
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(piece), wide,
                                            static_cast<int>(std::size(wide)));
    utf8.remove_prefix(piece);
    DWORD put = 0;
    if (count <= 0 || !::WriteConsoleW(error, wide, static_cast<DWORD>(count), &put, nullptr)) {
      return;
    }
  }
}

bool WindowsConsole::stderr_ready_for_drawing() {
  if (stderr_sequences_ == Sequences::unknown) {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    stderr_sequences_ = ::GetConsoleMode(error, &mode) &&
                                ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)
                            ? Sequences::taken
                            : Sequences::refused;
  }
  return stderr_sequences_ == Sequences::taken;
}

int WindowsConsole::stderr_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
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
