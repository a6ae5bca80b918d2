// How long the calling thread has waited for a processor (Linux).
//
// A send that returns late has either been held in the kernel (an
// interrupt, the virtual machine's processor taken by its host) or been
// preempted once the stack had handed its bytes on: the stack cannot be
// preempted between a loopback byte's transmit stamp and its arrival, nor a
// network device's byte once it is queued. The time the thread spent
// runnable but not running tells the two apart.
#pragma once

#include <cstdint>
#include <optional>

namespace chprg {

/// The time the calling thread has spent waiting on a run queue since it
/// started (preempted, or woken and not yet running), as the scheduler keeps
/// it; nothing where the host does not tell. Reading it takes about a
/// microsecond, but some ten right after a long sleep.
std::optional<std::int64_t> thread_processor_wait_ns();

/// Reads the calling thread's wait ahead, while it has time to spare (a
/// clock about to spin out the last of a wait), for the next
/// take_thread_processor_wait_ns() on the thread.
void note_thread_processor_wait();

/// The wait noted ahead since the last take on this thread, else the wait
/// now: a send right after a wait finds it without reading on its way.
std::optional<std::int64_t> take_thread_processor_wait_ns();

}  // namespace chprg
