#include "platform/posix/posix_keyboard.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/errno_host_error.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"

namespace chprg {
namespace {

constexpr cc_t ctrl_z = 0x1A;

class KeyboardFile : public File {
 public:
  explicit KeyboardFile(int descriptor) : descriptor_(descriptor) {
    struct stat st {};
    if (::fstat(descriptor_, &st) == 0) {
      identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    // Changing the terminal's mode from a background process would stop it.
    if (::tcgetpgrp(descriptor_) != ::getpgrp() || ::tcgetattr(descriptor_, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag |= ICANON | ECHO;
    keys.c_iflag |= ICRNL;
    keys.c_iflag &= static_cast<tcflag_t>(~(INLCR | IGNCR));
    // Ctrl-Z ends the line it is typed on, so that it arrives without Enter;
    // as a key it no longer stops the process, nor does Ctrl-\ end it.
    keys.c_cc[VEOL] = ctrl_z;
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
    keys.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
    keys.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode_changed_ = ::tcsetattr(descriptor_, TCSANOW, &keys) == 0;
  }
  ~KeyboardFile() override {
    close();
  }

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    if (descriptor_ < 0) return {0, std::errc::bad_file_descriptor};
    const ssize_t got =
        retry_after_signal(-1, system_calls.read, descriptor_, into.data(), into.size());
    if (got < 0) return {0, errno_host_error()};
    // The terminal hands Enter over as LF; the keyboard gives CR.
    const auto end = into.begin() + got;
    std::replace(into.begin(), end, std::uint8_t{'\n'}, std::uint8_t{'\r'});
    return {static_cast<std::size_t>(got)};
  }

  HostResult<std::size_t> write(std::span<const std::uint8_t>) override {
    return {0, std::errc::bad_file_descriptor};
  }

  HostError close() override {
    if (descriptor_ < 0) return no_host_error;
    if (mode_changed_) {
      retry_after_signal(-1, ::tcsetattr, descriptor_, TCSANOW, &saved_);
      mode_changed_ = false;
    }
    descriptor_ = -1;  // standard input itself stays open
    return no_host_error;
  }

  FileIdentity identity() const override {
    return identity_;
  }
  bool is_character_device() const override {
    return true;
  }

 private:
  int descriptor_;
  FileIdentity identity_;
  termios saved_{};
  bool mode_changed_ = false;
};

}  // namespace

std::unique_ptr<File> make_keyboard_file(int descriptor) {
  return std::make_unique<KeyboardFile>(descriptor);
}

}  // namespace chprg
