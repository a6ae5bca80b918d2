// The host's system tree (sys, dev, proc, etc), read in place or under
// another top directory.
//
// Every path given is as seen inside the tree ("/sys/class/tty"). Symbolic
// links are followed inside the tree: an absolute target starts again at
// the tree's top and ".." stops there, so a made-up tree or another
// system's tree never leads out into the host's own. A tree is read as a
// snapshot: the directories and links it has walked are remembered for
// its lifetime, so make a new one to see changes. Nothing is ever opened
// that is not a regular file or a directory: a device node is only looked
// at (stat), so listing the ports cannot raise a modem line or take a port.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace chprg {

class SystemTree {
 public:
  /// The tree under `top` ("/" for the host's own).
  explicit SystemTree(std::string top = "/");

  /// True for the host's own tree.
  bool is_host() const { return top_.empty(); }
  /// Where an inside path is on the host.
  std::string host_path(std::string_view inside) const;

  /// The inside path with every link followed; nothing when a part is
  /// missing or the links loop.
  std::optional<std::string> resolve(std::string_view inside) const;
  /// The status of what the path leads to (links followed in the tree).
  std::optional<struct stat> status(std::string_view inside) const;
  /// The target text of a symbolic link, not followed.
  std::optional<std::string> link_target(std::string_view inside) const;
  /// True when the entry itself exists (a dangling link counts).
  bool has_entry(std::string_view inside) const;
  /// The names in a directory, sorted; none when it is no directory.
  std::vector<std::string> names_in(std::string_view inside) const;
  /// The content of a regular file, at most `limit` bytes; nothing for a
  /// missing or unreadable file or anything that is not a regular file.
  std::optional<std::string> read_file(std::string_view inside, std::size_t limit = 65536) const;
  /// The first line of a regular file, without its line end and trailing
  /// blanks (a sysfs attribute).
  std::optional<std::string> read_line(std::string_view inside) const;

  /// How many times the tree has asked the file system (an lstat, a
  /// readlink, an open of a file or a directory) since it was made: the
  /// measure of a listing's work that does not depend on the machine.
  std::size_t lookups() const { return lookups_; }

 private:
  std::string top_;  // empty for "/"; else without a trailing '/'
  mutable std::size_t lookups_ = 0;
  /// The directories and links that resolve() has walked through, each
  /// with its target (none for a directory): a listing walks the same
  /// sysfs paths for every port, and the tree does not change meanwhile.
  mutable std::unordered_map<std::string, std::optional<std::string>> walked_;
};

/// The last part of a path ("ttyUSB0" of "/dev/ttyUSB0").
std::string_view last_part(std::string_view path);
/// The path without its last part ("/dev" of "/dev/ttyUSB0"; "/" of "/dev").
std::string parent_of(std::string_view path);

}  // namespace chprg
