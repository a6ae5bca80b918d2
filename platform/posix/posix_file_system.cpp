#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/posix/errno_host_error.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_calls.h"

namespace chprg {
namespace {

EntryKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::regular;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  if (S_ISCHR(st.st_mode)) return EntryKind::character_device;
  return EntryKind::other;
}

class DescriptorFile : public File {
 public:
  DescriptorFile(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {
    struct stat st {};
    if (::fstat(descriptor_, &st) == 0) {
      identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
      character_device_ = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    }
  }
  ~DescriptorFile() override { close(); }

  HostResult<std::size_t> read(std::span<std::uint8_t> into) override {
    const ssize_t got =
        retry_after_signal(-1, system_calls.read, descriptor_, into.data(), into.size());
    if (got < 0) return {0, errno_host_error()};
    return {static_cast<std::size_t>(got)};
  }

  HostResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = retry_after_signal(-1, system_calls.write, descriptor_,
                                             bytes.data() + done, bytes.size() - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
      } else if (put < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) && done > 0) {
        return {done};  // the medium took only part of the bytes
      } else if (put < 0) {
        return {done, errno_host_error()};
      } else {
        return {done};
      }
    }
    return {done};
  }

  HostError close() override {
    if (descriptor_ < 0) return no_host_error;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (!owned_) return no_host_error;
    // The descriptor is gone after close() even when it fails; never retry.
    return system_calls.close(descriptor) == 0 || errno == EINTR ? no_host_error
                                                                 : errno_host_error();
  }

  FileIdentity identity() const override { return identity_; }
  bool is_character_device() const override { return character_device_; }

 private:
  int descriptor_;
  bool owned_;
  FileIdentity identity_;
  bool character_device_ = false;
};

HostResult<std::unique_ptr<File>> open_path(const std::string& path, int flags) {
  const int descriptor = retry_after_signal(
      -1, [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666); });
  if (descriptor < 0) return {nullptr, errno_host_error()};
  return {make_descriptor_file(descriptor, true)};
}

}  // namespace

std::unique_ptr<File> make_descriptor_file(int descriptor, bool owned) {
  return std::make_unique<DescriptorFile>(descriptor, owned);
}

std::optional<std::string> PosixFileSystem::current_directory() {
  std::string path(PATH_MAX, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

HostResult<std::vector<std::string>> PosixFileSystem::list_directory(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return {{}, errno_host_error()};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  return {std::move(names)};
}

HostResult<EntryInfo> PosixFileSystem::inspect(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {{}, errno_host_error()};
  return {{kind_of(st),
           {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}}};
}

HostResult<std::unique_ptr<File>> PosixFileSystem::open_for_reading(const std::string& path) {
  return open_path(path, O_RDONLY);
}

HostResult<std::unique_ptr<File>> PosixFileSystem::open_for_writing(const std::string& path) {
  return open_path(path, O_WRONLY | O_CREAT | O_TRUNC);
}

HostResult<std::unique_ptr<File>> PosixFileSystem::open_standard_input() {
  // A terminal is read as the keyboard; a file or pipe gives its bytes unchanged.
  if (::isatty(STDIN_FILENO) == 1) return {make_keyboard_file(STDIN_FILENO)};
  return {make_descriptor_file(STDIN_FILENO, false)};
}

}  // namespace chprg
