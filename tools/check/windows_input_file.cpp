#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/check/input_file.h"

namespace chprg {
namespace {

class StreamInput : public InputFile {
 public:
  StreamInput(std::FILE* stream, bool owned, std::optional<std::uint64_t> length)
      : InputFile(length), stream_(stream), owned_(owned) {}
  ~StreamInput() override {
    if (owned_) std::fclose(stream_);
  }

  std::optional<std::size_t> read(std::span<char> into) override {
    const std::size_t got = std::fread(into.data(), 1, into.size(), stream_);
    if (got == 0 && std::ferror(stream_)) {
      error_ = std::strerror(errno);
      return std::nullopt;
    }
    return got;
  }

 private:
  std::FILE* stream_;
  bool owned_;
};

}  // namespace

OpenedInput open_input_file(const std::string& path) {
  const bool standard_input = path == "-";
  std::FILE* stream = stdin;
  if (standard_input) {
    _setmode(_fileno(stdin), _O_BINARY);
  } else {
    // A folder is told as one: opening it fails with "Permission denied".
    struct _stat64 named {};
    if (_stat64(path.c_str(), &named) == 0 && (named.st_mode & _S_IFMT) == _S_IFDIR) {
      return {nullptr, std::strerror(EISDIR), EISDIR};
    }
    stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return {nullptr, std::strerror(errno), errno};
  }
  struct _stat64 st {};
  const auto refuse = [&](int number) {
    if (!standard_input) std::fclose(stream);
    return OpenedInput{nullptr, std::strerror(number), number};
  };
  if (_fstat64(_fileno(stream), &st) != 0) return refuse(errno);
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return refuse(EISDIR);
  std::optional<std::uint64_t> length;
  if ((st.st_mode & _S_IFMT) == _S_IFREG) length = static_cast<std::uint64_t>(st.st_size);
  return {std::make_unique<StreamInput>(stream, !standard_input, length), {}};
}

void report_closed_pipes_as_write_errors() {
  // A write to a closed pipe fails with EPIPE on Windows already.
}

}  // namespace chprg
