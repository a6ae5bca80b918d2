#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/check/input_file.h"

namespace chprg {
namespace {

class DescriptorInput : public InputFile {
 public:
  DescriptorInput(int descriptor, bool owned, std::optional<std::uint64_t> length)
      : InputFile(length), descriptor_(descriptor), owned_(owned) {}
  ~DescriptorInput() override {
    if (owned_) ::close(descriptor_);
  }

  std::optional<std::size_t> read(std::span<char> into) override {
    for (;;) {
      const ssize_t got = ::read(descriptor_, into.data(), into.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return std::nullopt;
    }
  }

 private:
  int descriptor_;
  bool owned_;
};

}  // namespace

OpenedInput open_input_file(const std::string& path) {
  const bool standard_input = path == "-";
  // O_NONBLOCK: the open of a FIFO without a writer, or of a terminal that
  // waits for its carrier, returns at once; the reads then wait as usual.
  const int descriptor = standard_input
                             ? STDIN_FILENO
                             : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return {nullptr, std::strerror(errno), errno};
  const auto refuse = [&](int number) {
    if (!standard_input) ::close(descriptor);
    return OpenedInput{nullptr, std::strerror(number), number};
  };
  struct stat st {};
  if (::fstat(descriptor, &st) != 0) return refuse(errno);
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  if (!standard_input) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(errno);
  }
  std::optional<std::uint64_t> length;
  if (S_ISREG(st.st_mode)) length = static_cast<std::uint64_t>(st.st_size);
  return {std::make_unique<DescriptorInput>(descriptor, !standard_input, length), {}};
}

void report_closed_pipes_as_write_errors() {
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace chprg
