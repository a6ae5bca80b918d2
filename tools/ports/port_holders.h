// Who holds a port, found from outside: the kernel's table of locks
// (/proc/locks) against the node's file, the lock files of the UUCP
// convention (/run/lock/LCK..ttyUSB0), and the processes that have the
// device open (/proc/PID/fd). The device itself is never opened.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tools/ports/serial_port_listing.h"
#include "tools/ports/system_tree.h"

namespace chprg {

/// The process table of a tree, read once: the kernel's locks, what every
/// process has open, and the processes' names. Asking it about one port
/// more costs a few look-ups, not another walk through every process.
class PortHolderIndex {
 public:
  explicit PortHolderIndex(const SystemTree& tree);

  /// The holders of the device at `device` (an inside path of the tree):
  /// lock holders first, then processes that have it open without a lock.
  /// A process shows once, with its strongest hold. Processes the user may
  /// not look into are not seen.
  std::vector<PortHolder> holders_of(const std::string& device) const;

  /// The processes whose name is `command`, by /proc/PID/comm.
  std::vector<pid_t> processes_named(const std::string& command) const;

 private:
  struct Lock {
    pid_t pid = 0;  // 0 for a lock of an open file description
    std::string how;
  };
  using FileId = std::tuple<unsigned long, unsigned long, std::string>;  // major, minor, inode

  std::string command_of(pid_t pid) const;
  void add_lock_files(const std::string& device, std::vector<PortHolder>& holders) const;

  const SystemTree& tree_;
  bool has_processes_ = false;
  std::map<pid_t, std::string> commands_;
  std::map<FileId, std::vector<Lock>> locks_;
  /// The processes that have each path open, by the descriptor's link text.
  std::map<std::string, std::vector<pid_t>> openers_;
};

/// The holders of one device: a PortHolderIndex asked once.
std::vector<PortHolder> find_port_holders(const SystemTree& tree, const std::string& device);

}  // namespace chprg
