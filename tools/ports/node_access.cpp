#include "tools/ports/node_access.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>

namespace chprg {
namespace {

constexpr int max_groups = 4096;

/// The fields of the line of a colon-separated database (/etc/group,
/// /etc/passwd) whose third field is `id`.
std::optional<std::vector<std::string>> entry_with_id(const SystemTree& tree, const char* database,
                                                      unsigned id) {
  const std::optional<std::string> text = tree.read_file(database, 1 << 20);
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, ':')) fields.push_back(field);
    if (fields.size() >= 3 && !fields[0].empty() && fields[2] == std::to_string(id)) return fields;
  }
  return std::nullopt;
}

std::string user_name(const SystemTree& tree, uid_t uid) {
  if (const auto entry = entry_with_id(tree, "/etc/passwd", uid)) return (*entry)[0];
  if (tree.is_host()) {
    if (const passwd* found = ::getpwuid(uid)) return found->pw_name;
  }
  return std::to_string(uid);
}

/// The group's name and its listed members.
std::pair<std::string, std::vector<std::string>> group_of(const SystemTree& tree, gid_t gid) {
  std::vector<std::string> members;
  if (const auto entry = entry_with_id(tree, "/etc/group", gid)) {
    if (entry->size() >= 4) {
      std::istringstream names((*entry)[3]);
      std::string name;
      while (std::getline(names, name, ',')) members.push_back(name);
    }
    return {(*entry)[0], members};
  }
  if (tree.is_host()) {
    if (const group* found = ::getgrgid(gid)) {
      for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        members.emplace_back(*member);
      }
      return {found->gr_name, members};
    }
  }
  return {std::to_string(gid), members};
}

std::string mode_text(mode_t mode) {
  std::string text = S_ISCHR(mode)    ? "c"
                     : S_ISBLK(mode)  ? "b"
                     : S_ISDIR(mode)  ? "d"
                     : S_ISFIFO(mode) ? "p"
                     : S_ISSOCK(mode) ? "s"
                                      : "-";
  const char letters[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    text += (mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
  }
  return text;
}

}  // namespace

UserIdentity current_user() {
  UserIdentity user;
  user.uid = ::getuid();
  if (const passwd* found = ::getpwuid(user.uid)) user.name = found->pw_name;
  user.groups.push_back(::getgid());
  std::vector<gid_t> more(max_groups);
  const int count = ::getgroups(max_groups, more.data());
  for (int i = 0; i < count; ++i) {
    if (std::find(user.groups.begin(), user.groups.end(), more[i]) == user.groups.end()) {
      user.groups.push_back(more[i]);
    }
  }
  return user;
}

NodeAccess judge_node_access(const SystemTree& tree, const std::string& device,
                             const UserIdentity& user) {
  NodeAccess access;
  const std::optional<struct stat> node = tree.status(device);
  if (!node) return access;
  access.exists = true;
  access.mode_text = mode_text(node->st_mode);
  access.owner = user_name(tree, node->st_uid);
  const auto [group_name, members] = group_of(tree, node->st_gid);
  access.group = group_name;

  constexpr mode_t read_write = 06;  // of the three bits of one class
  const bool in_group =
      std::find(user.groups.begin(), user.groups.end(), node->st_gid) != user.groups.end();
  mode_t granted = 0;
  if (user.uid == 0) {
    granted = read_write;  // the superuser reads and writes whatever the mode
  } else if (user.uid == node->st_uid) {
    granted = (node->st_mode >> 6) & 07;
  } else if (in_group) {
    granted = (node->st_mode >> 3) & 07;
  } else {
    granted = node->st_mode & 07;
  }
  access.may_open = (granted & read_write) == read_write;
  if (!access.may_open && user.uid != node->st_uid && !in_group &&
      ((node->st_mode >> 3) & read_write) == read_write) {
    access.group_to_join = group_name;
    access.joined_but_not_active =
        !user.name.empty() && std::find(members.begin(), members.end(), user.name) != members.end();
  }
  return access;
}

}  // namespace chprg
