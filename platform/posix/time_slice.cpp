#include "platform/posix/time_slice.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace chprg {

#if defined(__linux__) && defined(SYS_sched_getattr) && defined(SYS_sched_setattr)

namespace {

// The first version of the kernel's struct sched_attr (48 bytes), which
// glibc does not declare.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};
static_assert(sizeof(SchedulingAttributes) == 48);

std::optional<SchedulingAttributes> normal_attributes() {
  SchedulingAttributes attributes{};
  if (::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0U) != 0) return std::nullopt;
  if (attributes.sched_policy != SCHED_OTHER) return std::nullopt;
  return attributes;
}

}  // namespace

std::optional<std::uint64_t> normal_time_slice_ns() {
  const std::optional<SchedulingAttributes> attributes = normal_attributes();
  if (!attributes) return std::nullopt;
  return attributes->sched_runtime;
}

bool set_normal_time_slice(std::uint64_t ns) {
  std::optional<SchedulingAttributes> attributes = normal_attributes();
  if (!attributes) return false;
  attributes->size = sizeof *attributes;
  attributes->sched_flags = 0;
  attributes->sched_runtime = ns;
  return ::syscall(SYS_sched_setattr, 0, &*attributes, 0U) == 0;
}

#else

std::optional<std::uint64_t> normal_time_slice_ns() {
  return std::nullopt;
}
bool set_normal_time_slice(std::uint64_t) {
  return false;
}

#endif

}  // namespace chprg
