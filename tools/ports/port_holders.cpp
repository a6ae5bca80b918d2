#include "tools/ports/port_holders.h"

#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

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

std::vector<pid_t> process_ids(const SystemTree& tree) {
  std::vector<pid_t> ids;
  for (const std::string& name : tree.names_in("/proc")) {
    if (const auto id = number_of(name)) ids.push_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string command_of(const SystemTree& tree, pid_t pid) {
  return tree.read_line("/proc/" + std::to_string(pid) + "/comm").value_or("");
}

std::optional<unsigned long> hex_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

// A line of /proc/locks: "3: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF";
// a waiter's line has "->" after the number and holds nothing.
void add_kernel_locks(const SystemTree& tree, const struct stat& node,
                      std::vector<PortHolder>& holders) {
  const std::optional<std::string> table = tree.read_file("/proc/locks", 1 << 22);
  if (!table) return;
  std::istringstream lines(*table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (fields.size() < 6 || fields[1] == "->") continue;
    const std::string& type = fields[1];
    const auto pid = number_of(fields[4]);
    std::istringstream place(fields[5]);
    std::string major_text, minor_text, inode_text;
    if (!std::getline(place, major_text, ':') || !std::getline(place, minor_text, ':') ||
        !std::getline(place, inode_text)) {
      continue;
    }
    const auto major_number = hex_number(major_text);
    const auto minor_number = hex_number(minor_text);
    if (!major_number || !minor_number || inode_text != std::to_string(node.st_ino) ||
        *major_number != static_cast<unsigned long>(major(node.st_dev)) ||
        *minor_number != static_cast<unsigned long>(minor(node.st_dev))) {
      continue;
    }
    PortHolder holder;
    holder.pid = pid.value_or(0);  // an open file description's lock has no process
    holder.command = pid ? command_of(tree, *pid) : "";
    holder.how = type == "FLOCK" ? "flock" : type == "OFDLCK" ? "ofd-lock" : "posix-lock";
    holders.push_back(holder);
  }
}

// The UUCP convention of minicom, picocom, ModemManager and others: the
// process id, as text or as four bytes, in LCK..NAME.
void add_lock_files(const SystemTree& tree, const std::string& device,
                    std::vector<PortHolder>& holders) {
  std::vector<std::string> seen;
  for (const char* directory : {"/run/lock", "/var/lock", "/var/spool/lock"}) {
    const std::string file = std::string(directory) + "/LCK.." + std::string(last_part(device));
    const std::optional<std::string> resolved = tree.resolve(file);
    if (!resolved || std::find(seen.begin(), seen.end(), *resolved) != seen.end()) continue;
    seen.push_back(*resolved);
    const std::optional<std::string> content = tree.read_file(*resolved, 64);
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
    if (pid) holder.command = command_of(tree, *pid);
    // Where the tree has a process table, a lock file of a process that is
    // gone is stale; programs that honour lock files still refuse the port.
    holder.stale =
        !pid || (tree.has_entry("/proc") && !tree.has_entry("/proc/" + std::to_string(*pid)));
    holders.push_back(holder);
  }
}

void add_openers(const SystemTree& tree, const std::string& device,
                 std::vector<PortHolder>& holders) {
  for (const pid_t pid : process_ids(tree)) {
    const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& descriptor : tree.names_in(directory)) {
      if (tree.link_target(directory + "/" + descriptor) != device) continue;
      const bool known = std::any_of(holders.begin(), holders.end(),
                                     [&](const PortHolder& h) { return h.pid == pid && !h.stale; });
      if (!known) holders.push_back({pid, command_of(tree, pid), "open", false, {}});
      break;
    }
  }
}

}  // namespace

std::vector<PortHolder> find_port_holders(const SystemTree& tree, const std::string& device) {
  std::vector<PortHolder> holders;
  if (const std::optional<struct stat> node = tree.status(device)) {
    add_kernel_locks(tree, *node, holders);
  }
  add_lock_files(tree, device, holders);
  add_openers(tree, device, holders);
  return holders;
}

std::vector<pid_t> find_processes_named(const SystemTree& tree, const std::string& command) {
  std::vector<pid_t> found;
  for (const pid_t pid : process_ids(tree)) {
    if (command_of(tree, pid) == command) found.push_back(pid);
  }
  return found;
}

}  // namespace chprg
