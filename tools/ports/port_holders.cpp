#include "tools/ports/port_holders.h"

#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "tools/ports/host_processes.h"

namespace chprg {
namespace {

std::optional<pid_t> number_of(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  pid_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value > 0 ? std::optional<pid_t>(value) : std::nullopt;
}

std::optional<unsigned long> hex_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

PortHolderIndex::PortHolderIndex(const SystemTree& tree) : tree_(tree) {
  has_processes_ = tree.has_entry("/proc");
  std::vector<pid_t> pids;
  for (const std::string& name : tree.names_in("/proc")) {
    if (const std::optional<pid_t> pid = number_of(name)) pids.push_back(*pid);
  }
  std::sort(pids.begin(), pids.end());
  // A host without /proc may tell its processes another way.
  if (!has_processes_ && tree.is_host()) {
    HostProcesses host;
    if (read_host_processes(host)) {
      has_processes_ = true;
      commands_ = std::move(host.commands);
      openers_ = std::move(host.openers);
    }
  }
  for (const pid_t pid : pids) {
    const std::string process = "/proc/" + std::to_string(pid);
    commands_[pid] = tree.read_line(process + "/comm").value_or("");
    for (const std::string& descriptor : tree.names_in(process + "/fd")) {
      std::optional<std::string> target = tree.link_target(process + "/fd/" + descriptor);
      // Files, sockets and pipes are no port; a process shows once.
      if (!target || !target->starts_with("/dev/")) continue;
      std::vector<pid_t>& openers = openers_[std::move(*target)];
      if (openers.empty() || openers.back() != pid) openers.push_back(pid);
    }
  }

  // A line of /proc/locks: "3: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF";
  // a waiter's line has "->" after the number and holds nothing.
  const std::optional<std::string> table = tree.read_file("/proc/locks", 1 << 22);
  std::istringstream lines(table.value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (fields.size() < 6 || fields[1] == "->") continue;
    std::istringstream place(fields[5]);
    std::string major_text, minor_text, inode_text;
    if (!std::getline(place, major_text, ':') || !std::getline(place, minor_text, ':') ||
        !std::getline(place, inode_text)) {
      continue;
    }
    const auto major_number = hex_number(major_text);
    const auto minor_number = hex_number(minor_text);
    if (!major_number || !minor_number) continue;
    const std::string& type = fields[1];
    locks_[{*major_number, *minor_number, inode_text}].push_back(
        {number_of(fields[4]).value_or(0), type == "FLOCK"    ? "flock"
                                           : type == "OFDLCK" ? "ofd-lock"
                                                              : "posix-lock"});
  }
}

std::string PortHolderIndex::command_of(pid_t pid) const {
  const auto found = commands_.find(pid);
  if (found != commands_.end()) return found->second;
  // A process outside the table (a lock file's) is read as it is asked for.
  return tree_.read_line("/proc/" + std::to_string(pid) + "/comm").value_or("");
}

// The UUCP convention of minicom, picocom, ModemManager and others: the
// process id, as text or as four bytes, in LCK..NAME.
void PortHolderIndex::add_lock_files(const std::string& device,
                                     std::vector<PortHolder>& holders) const {
  std::vector<std::string> seen;
  for (const char* directory : {"/run/lock", "/var/lock", "/var/spool/lock"}) {
    const std::string file = std::string(directory) + "/LCK.." + std::string(last_part(device));
    const std::optional<std::string> resolved = tree_.resolve(file);
    if (!resolved || std::find(seen.begin(), seen.end(), *resolved) != seen.end()) continue;
    seen.push_back(*resolved);
    const std::optional<std::string> content = tree_.read_file(*resolved, 64);
    if (!content) continue;
    std::optional<pid_t> pid;
    if (content->size() == 4 && (*content)[0] != ' ' &&
        ((*content)[0] < '0' || (*content)[0] > '9')) {
      std::int32_t binary = 0;
      for (int i = 3; i >= 0; --i)
        binary = binary * 256 + static_cast<unsigned char>((*content)[i]);
      if (binary > 0) pid = binary;
    } else {
      std::istringstream words(*content);
      std::string word;
      if (words >> word) pid = number_of(word);
    }
    PortHolder holder;
    holder.pid = pid.value_or(0);
    holder.how = "lock-file";
    holder.lock_file = file;
    if (pid) holder.command = command_of(*pid);
    // Where the tree has a process table, a lock file of a process that is
    // gone is stale; programs that honour lock files still refuse the port.
    holder.stale = !pid || (has_processes_ && !tree_.has_entry("/proc/" + std::to_string(*pid)));
    holders.push_back(holder);
  }
}

std::vector<PortHolder> PortHolderIndex::holders_of(const std::string& device) const {
  std::vector<PortHolder> holders;
  if (const std::optional<struct stat> node = tree_.status(device)) {
    const auto found = locks_.find({static_cast<unsigned long>(major(node->st_dev)),
                                    static_cast<unsigned long>(minor(node->st_dev)),
                                    std::to_string(node->st_ino)});
    if (found != locks_.end()) {
      for (const Lock& lock : found->second) {
        holders.push_back(
            {lock.pid, lock.pid > 0 ? command_of(lock.pid) : "", lock.how, false, {}});
      }
    }
  }
  add_lock_files(device, holders);
  if (const auto found = openers_.find(device); found != openers_.end()) {
    for (const pid_t pid : found->second) {
      const bool known = std::any_of(holders.begin(), holders.end(),
                                     [&](const PortHolder& h) { return h.pid == pid && !h.stale; });
      if (!known) holders.push_back({pid, command_of(pid), "open", false, {}});
    }
  }
  return holders;
}

std::vector<pid_t> PortHolderIndex::processes_named(const std::string& command) const {
  std::vector<pid_t> found;
  for (const auto& [pid, name] : commands_) {
    if (name == command) found.push_back(pid);
  }
  return found;
}

std::vector<PortHolder> find_port_holders(const SystemTree& tree, const std::string& device) {
  return PortHolderIndex(tree).holders_of(device);
}

}  // namespace chprg
