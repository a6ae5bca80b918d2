// The end of a watch on Windows: Ctrl-C, Ctrl-Break and the console's close
// through a console control handler, and a key read as a key-down event
// from the console (when standard input is one).
#include <windows.h>

#include <atomic>

#include "tools/ports/watch_stop.h"

namespace chprg {
namespace {

// The handler runs on a thread of its own: it only notes the event.
HANDLE stop_event = nullptr;
std::atomic<int> stop_kind{-1};

BOOL WINAPI note_control(DWORD type) {
  const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  int expected = -1;
  stop_kind.compare_exchange_strong(expected, interrupt ? 0 : 1);
  if (stop_event != nullptr) ::SetEvent(stop_event);
  // For the console's close, logoff and shutdown the process ends once the
  // handler returns: a short wait lets the watch close the port (DTR off).
  if (!interrupt) ::Sleep(500);
  return TRUE;
}

class WindowsWatchStop final : public WatchStop {
 public:
  explicit WindowsWatchStop(std::optional<double> seconds) : WatchStop(seconds) {
    stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    stop_kind = -1;
    handler_set_ = ::SetConsoleCtrlHandler(note_control, TRUE) != 0;
    input_ = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input_ != nullptr && input_ != INVALID_HANDLE_VALUE &&
        ::GetConsoleMode(input_, &saved_mode_)) {
      // Key events one at a time, no echo; Ctrl-C still reaches the handler.
      const DWORD mode = (saved_mode_ & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                          ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT)) |
                         ENABLE_PROCESSED_INPUT;
      takes_keys_ = ::SetConsoleMode(input_, mode) != 0;
      if (takes_keys_) ::FlushConsoleInputBuffer(input_);  // keys typed before the watch
    }
  }

  ~WindowsWatchStop() override {
    if (takes_keys_) {
      ::FlushConsoleInputBuffer(input_);  // the key that ended the watch, and any after it
      ::SetConsoleMode(input_, saved_mode_);
    }
    if (handler_set_) ::SetConsoleCtrlHandler(note_control, FALSE);
    if (stop_event != nullptr) {
      ::CloseHandle(stop_event);
      stop_event = nullptr;
    }
  }

  WindowsWatchStop(const WindowsWatchStop&) = delete;
  WindowsWatchStop& operator=(const WindowsWatchStop&) = delete;

  bool takes_keys() const override { return takes_keys_; }

  std::optional<StopReason> wait_for_event(int wait_ms) override {
    HANDLE handles[2] = {stop_event, input_};
    const DWORD count = takes_keys_ ? 2 : 1;
    const DWORD ready =
        stop_event == nullptr
            ? (::Sleep(static_cast<DWORD>(wait_ms)), WAIT_TIMEOUT)
            : ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(wait_ms));
    if (const int kind = stop_kind.load(); kind >= 0) {
      return kind == 0 ? StopReason::interrupt : StopReason::signal;
    }
    if (ready == WAIT_OBJECT_0 + 1 && key_pressed()) return StopReason::key;
    return std::nullopt;
  }

 private:
  // Takes the waiting input events; true when one was a key going down
  // (focus, size and key-up events are passed over).
  bool key_pressed() {
    DWORD waiting = 0;
    while (::GetNumberOfConsoleInputEvents(input_, &waiting) && waiting > 0) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!::ReadConsoleInputW(input_, &record, 1, &got) || got == 0) return true;
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return true;
    }
    return false;
  }

  HANDLE input_ = nullptr;
  DWORD saved_mode_ = 0;
  bool takes_keys_ = false;
  bool handler_set_ = false;
};

}  // namespace

std::unique_ptr<WatchStop> make_watch_stop(std::optional<double> seconds) {
  return std::make_unique<WindowsWatchStop>(seconds);
}

}  // namespace chprg
