// Whether a user may open a device node, judged from its mode, owner and
// group as access(2) judges them, without opening it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/ports/serial_port_listing.h"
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

/// Judges the node at `device` (an inside path of `tree`). Names of users
/// and groups come from the tree's /etc/passwd and /etc/group, and for the
/// host's own tree also from the host's name services. Access control lists
/// are not read: a node that only an ACL opens to the user shows as closed.
NodeAccess judge_node_access(const SystemTree& tree, const std::string& device,
                             const UserIdentity& user);

}  // namespace chprg
