// How much quicker than usual the host runs right after a wake-up.
//
// After a sleep of tens of milliseconds the program's and the kernel's code
// are no longer in the processor's caches, and the first steps after the
// wake-up are slow; how slow varies from wake-up to wake-up with what else
// ran on the processor meanwhile. A short read that a clock makes right after
// its sleep anyway shows it: when that read is quicker than usual, the work
// after the wait (a send, up to the host's stamp of its byte) is quicker too,
// by as much or more. A wait that ends ahead of that work by its usual way
// may then end later by the difference, so that the work does not finish
// early.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/recent_middle.h"

namespace chprg {

/// The usual read is the middle one of the latest reads, once there are a
/// few: it follows the host as it warms up or cools down.
inline constexpr std::size_t wake_read_window = 16;
inline constexpr std::size_t wake_read_window_least = 8;
/// A wait ends later by at most this: a read much quicker than usual says
/// the processor is warm, not by how much the work will gain.
inline constexpr std::int64_t wake_later_limit_ns = 10'000;

class WakeQuickness {
 public:
  /// Takes in a read right after a wake-up that took `read_ns`, and says how
  /// much later the wait may end: by as much as the read was quicker than
  /// the usual one, within the limit; nothing until enough reads are known.
  std::int64_t later_ns(std::int64_t read_ns);

 private:
  RecentMiddle<wake_read_window> reads_;
};

}  // namespace chprg
