// How far the wall clock stands from the monotonic one.
//
// The kernel stamps network traffic on the wall clock (CLOCK_REALTIME),
// which can be set and slewed; pauses are timed on the monotonic clock. A
// stamp less this offset is a monotonic time.
#pragma once

#include <cstdint>

namespace chprg {

/// CLOCK_REALTIME less CLOCK_MONOTONIC now, in nanoseconds, from the closest
/// of three readings of the wall clock between two of the monotonic one: a
/// reading during which the process was preempted would be off by as long
/// as it was held.
std::int64_t wall_clock_offset_ns();

}  // namespace chprg
