// The scheduler's time slice of the calling thread (Linux).
//
// A normal thread that wakes with a shorter slice than the thread running on
// its core takes the core at once (Linux 6.12 and later); with the default
// slice it may wait until a busy neighbour's slice of some milliseconds is
// out. A shorter slice gives no larger share of the processor, and any user
// may ask for one.
#pragma once

#include <cstdint>
#include <optional>

namespace chprg {

/// The calling thread's time slice, where it is a normal thread (not a
/// real-time or batch one) on a host that tells.
std::optional<std::uint64_t> normal_time_slice_ns();

/// Asks for a time slice of `ns` for the calling thread, its policy and nice
/// kept (0: the scheduler's default; the scheduler holds a request to 0.1 to
/// 100 ms). False where the thread is not a normal one or the host refuses.
bool set_normal_time_slice(std::uint64_t ns);

}  // namespace chprg
