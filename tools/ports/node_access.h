// Whether a user may open a device node, judged from its mode, owner and
// group as access(2) judges them, without opening it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/ports/system_tree.h"

namespace chprg {

/// The user whose access is judged.
struct UserIdentity {
  uid_t uid = 0;
  std::string name;
  std::vector<gid_t> groups;  // the groups this login has, the real group first
};

/// The process's own real user and groups.
UserIdentity current_user();

/// The device node of a port and what the user may do with it.
struct NodeAccess {
  bool exists = false;
  std::string mode_text;  // "crw-rw----"
  std::string owner;      // a name, or the number when the tree names none
  std::string group;
  bool may_open = false;  // for reading and writing, as the programs open it
  /// When the user may not: the group that may (empty when no group may).
  std::string group_to_join;
  /// The tree lists the user in that group, but this login does not have it
  /// yet (added since the login).
  bool joined_but_not_active = false;
};

/// Judges the node at `device` (an inside path of `tree`). Names of users
/// and groups come from the tree's /etc/passwd and /etc/group, and for the
/// host's own tree also from the host's name services. Access control lists
/// are not read: a node that only an ACL opens to the user shows as closed.
NodeAccess judge_node_access(const SystemTree& tree, const std::string& device,
                             const UserIdentity& user);

}  // namespace chprg
