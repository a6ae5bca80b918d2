// Quit requests on Windows: the console's control events.
#include <windows.h>

#include <utility>

#include "studio/quit_request.h"

namespace chprg {
namespace {

std::function<void()>* quit_handler = nullptr;

BOOL WINAPI console_event(DWORD event) {
  static_cast<void>(event);
  if (quit_handler) (*quit_handler)();
  // The handler's thread may return at once: the studio ends on its own.
  return TRUE;
}

}  // namespace

void on_quit_request(std::function<void()> quit) {
  quit_handler = new std::function<void()>(std::move(quit));
  SetConsoleCtrlHandler(console_event, TRUE);
}

}  // namespace chprg
