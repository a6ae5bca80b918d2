// macOS has no /proc: libproc lists the processes, their names and their
// open vnodes with paths.
#include <libproc.h>
#include <sys/proc_info.h>

#include <vector>

#include "tools/ports/host_processes.h"

namespace chprg {

bool read_host_processes(HostProcesses& processes) {
  const int room = ::proc_listpids(PROC_ALL_PIDS, 0, nullptr, 0);
  if (room <= 0) return false;
  // Room for processes started meanwhile.
  std::vector<pid_t> pids(static_cast<std::size_t>(room) / sizeof(pid_t) + 64);
  const int bytes =
      ::proc_listpids(PROC_ALL_PIDS, 0, pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
  if (bytes <= 0) return false;
  pids.resize(static_cast<std::size_t>(bytes) / sizeof(pid_t));
  for (const pid_t pid : pids) {
    if (pid <= 0) continue;
    char name[2 * MAXCOMLEN + 1] = {};
    if (::proc_name(pid, name, sizeof name) > 0) processes.commands[pid] = name;
    const int listed = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (listed <= 0) continue;  // gone, or not ours to look into
    std::vector<proc_fdinfo> descriptors(static_cast<std::size_t>(listed) / sizeof(proc_fdinfo));
    const int got = ::proc_pidinfo(pid, PROC_PIDLISTFDS, 0, descriptors.data(),
                                   static_cast<int>(descriptors.size() * sizeof(proc_fdinfo)));
    if (got <= 0) continue;
    descriptors.resize(static_cast<std::size_t>(got) / sizeof(proc_fdinfo));
    for (const proc_fdinfo& descriptor : descriptors) {
      if (descriptor.proc_fdtype != PROX_FDTYPE_VNODE) continue;
      vnode_fdinfowithpath vnode{};
      if (::proc_pidfdinfo(pid, descriptor.proc_fd, PROC_PIDFDVNODEPATHINFO, &vnode,
                           sizeof vnode) != static_cast<int>(sizeof vnode)) {
        continue;
      }
      const std::string path = vnode.pvip.vip_path;
      if (!path.starts_with("/dev/")) continue;
      std::vector<pid_t>& openers = processes.openers[path];
      if (openers.empty() || openers.back() != pid) openers.push_back(pid);
    }
  }
  return true;
}

}  // namespace chprg
