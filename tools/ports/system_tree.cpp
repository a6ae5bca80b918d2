#include "tools/ports/system_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace chprg {
namespace {

constexpr int max_links = 40;  // as the kernel's own limit on a lookup

std::vector<std::string> parts_of(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

}  // namespace

std::string_view last_part(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_of(std::string_view path) {
  std::vector<std::string> parts = parts_of(path);
  if (!parts.empty()) parts.pop_back();
  return joined(parts);
}

SystemTree::SystemTree(std::string top) : top_(std::move(top)) {
  while (!top_.empty() && top_.back() == '/') top_.pop_back();
}

std::string SystemTree::host_path(std::string_view inside) const {
  std::string path = top_;
  if (inside.empty() || inside.front() != '/') path += '/';
  path += inside;
  return path;
}

std::optional<std::string> SystemTree::resolve(std::string_view inside) const {
  std::vector<std::string> done;
  std::vector<std::string> to_do = parts_of(inside);
  std::reverse(to_do.begin(), to_do.end());  // the next part at the back
  int links = 0;
  while (!to_do.empty()) {
    const std::string part = std::move(to_do.back());
    to_do.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    const std::string inside_here = joined(done);
    std::optional<std::string> target;
    if (const auto known = walked_.find(inside_here); known != walked_.end()) {
      if (!known->second) continue;  // a directory
      target = known->second;
    } else {
      struct stat entry {};
      ++lookups_;
      if (::lstat(host_path(inside_here).c_str(), &entry) != 0) return std::nullopt;
      if (S_ISDIR(entry.st_mode)) walked_.emplace(inside_here, std::nullopt);
      if (!S_ISLNK(entry.st_mode)) continue;
      target = link_target(inside_here);
      if (!target) return std::nullopt;
      walked_.emplace(inside_here, target);
    }
    if (++links > max_links) return std::nullopt;
    done.pop_back();
    if (!target->empty() && target->front() == '/') done.clear();
    std::vector<std::string> more = parts_of(*target);
    for (auto it = more.rbegin(); it != more.rend(); ++it) to_do.push_back(*it);
  }
  return joined(done);
}

std::optional<struct stat> SystemTree::status(std::string_view inside) const {
  const std::optional<std::string> resolved = resolve(inside);
  if (!resolved) return std::nullopt;
  struct stat found {};
  ++lookups_;
  if (::lstat(host_path(*resolved).c_str(), &found) != 0) return std::nullopt;
  return found;
}

std::optional<std::string> SystemTree::link_target(std::string_view inside) const {
  char target[PATH_MAX];
  ++lookups_;
  const ssize_t length = ::readlink(host_path(inside).c_str(), target, sizeof target);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

bool SystemTree::has_entry(std::string_view inside) const {
  struct stat entry {};
  ++lookups_;
  return ::lstat(host_path(inside).c_str(), &entry) == 0;
}

std::vector<std::string> SystemTree::names_in(std::string_view inside) const {
  std::vector<std::string> names;
  const std::optional<std::string> resolved = resolve(inside);
  if (!resolved) return names;
  const std::optional<struct stat> found = status(*resolved);
  if (!found || !S_ISDIR(found->st_mode)) return names;
  ++lookups_;
  DIR* directory = ::opendir(host_path(*resolved).c_str());
  if (directory == nullptr) return names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> SystemTree::read_file(std::string_view inside, std::size_t limit) const {
  const std::optional<std::string> resolved = resolve(inside);
  if (!resolved) return std::nullopt;
  const std::string path = host_path(*resolved);
  // Looked at before it is opened: a device node must never be opened here.
  struct stat before {};
  lookups_ += 2;  // the look and the open
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  struct stat opened {};
  std::optional<std::string> content;
  if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)) {
    content.emplace();
    char buffer[4096];
    while (content->size() < limit) {
      const ssize_t got =
          ::read(descriptor, buffer, std::min(sizeof buffer, limit - content->size()));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        content.reset();
        break;
      }
      if (got == 0) break;
      content->append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(descriptor);
  return content;
}

std::optional<std::string> SystemTree::read_line(std::string_view inside) const {
  std::optional<std::string> text = read_file(inside, 4096);
  if (!text) return std::nullopt;
  const std::size_t end = text->find('\n');
  if (end != std::string::npos) text->resize(end);
  while (!text->empty() && (text->back() == ' ' || text->back() == '\r' || text->back() == '\t')) {
    text->pop_back();
  }
  return text;
}

}  // namespace chprg
