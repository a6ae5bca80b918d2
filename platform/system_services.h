// Process-wide services of the host: version query, break setting, hygiene.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host_error.h"

namespace chprg {

/// The languages of the operator's lines.
enum class Language { english, hungarian };

/// What the programs' --help says of this host.
struct HostHelp {
  /// The devices that stand for COM1 and COM2 when no variable names one.
  std::string_view default_ports = "/dev/ttyS0 and /dev/ttyS1";
  /// Whether manual pages and the radio emulator come with the programs.
  bool manual_pages = true;
  bool emulator = true;
};

/// The operating-system version that the platform stands in for.
struct SystemVersion {
  int major = 0;
  int minor = 0;
};

class SystemServices {
 public:
  virtual ~SystemServices() = default;

  virtual SystemVersion version() = 0;

  /// Makes descriptors 0 to 2 valid and keeps broken pipes and file-size
  /// limits from ending the process; they then show as failing writes.
  virtual void settle_process() = 0;

  /// Switches break checking off (Ctrl-C no longer ends the run) and
  /// remembers the previous setting.
  virtual void break_checking_off() = 0;
  /// Restores the setting that break_checking_off() found.
  virtual void restore_break_checking() = 0;

  /// From here on, a request from outside to end the process (on POSIX:
  /// SIGTERM, SIGHUP, SIGQUIT) no longer ends it at once: it asks the run to
  /// stop at its next safe point. Requests the process ignores stay ignored.
  /// A host without such requests does nothing.
  virtual void watch_for_stop() {}
  /// True once a stop was asked for while watched.
  virtual bool stop_asked() { return false; }
  /// Puts back what watch_for_stop() changed. When a stop was asked, ends the
  /// process the way the request would have ended it and does not return.
  virtual void stop_watching() {}

  /// True once for each break (Ctrl-C) that came while break checking was
  /// off; the break itself has no effect on the run.
  virtual bool take_break() { return false; }

  /// The value of the environment variable `name`; nothing when it is unset.
  virtual std::optional<std::string> variable(const char* name) {
    static_cast<void>(name);
    return std::nullopt;
  }

  /// The user's language for messages: Hungarian where the user asks for
  /// it, English otherwise.
  virtual Language message_language() { return Language::english; }

  virtual HostHelp help() { return {}; }

  /// The host's own words for `error` (strerror's on POSIX), without a
  /// final point; valid until the next call. Needs no memory.
  virtual std::string_view error_words(HostError error);

  /// True when the process owns its console alone: nothing else uses it (a
  /// prompt, a script), so the window closes when the process ends. A host
  /// without such consoles says false.
  virtual bool console_closes_at_end() { return false; }

  /// Ends the process with `status` without returning.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

}  // namespace chprg
