// How long a thread has waited for a processor.
#include "platform/posix/processor_wait.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace chprg {
namespace {

#if defined(__linux__)
// Two threads kept busy on one processor for a while must each wait for it
// in turn. A wait noted ahead is what the next take gives, once.
TEST(ProcessorWait, AThreadSharingItsProcessorWithABusyOneWaitsForIt) {
  if (!thread_processor_wait_ns()) GTEST_SKIP() << "this host does not tell";
  const int processor = ::sched_getcpu();
  ASSERT_GE(processor, 0);
  auto pin = [processor] {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
  };
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    pin();
    while (!stop.load()) {
    }
  });
  std::int64_t noted = 0;
  std::int64_t after = 0;
  std::int64_t taken_again = 0;
  std::optional<std::int64_t> taken;
  std::chrono::steady_clock::duration took{};
  std::thread([&] {
    ASSERT_TRUE(pin());
    const auto start = std::chrono::steady_clock::now();
    note_thread_processor_wait();
    noted = *thread_processor_wait_ns();
    while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(100)) {
    }
    taken = take_thread_processor_wait_ns();
    after = *thread_processor_wait_ns();
    took = std::chrono::steady_clock::now() - start;
    taken_again = *take_thread_processor_wait_ns();
  }).join();
  stop = true;
  busy.join();
  // Sharing one processor for 100 ms, in the scheduler's slices of a few
  // milliseconds.
  const std::int64_t waited = after - noted;
  EXPECT_GT(waited, 10'000'000);
  EXPECT_LT(waited, std::chrono::nanoseconds(took).count());
  ASSERT_TRUE(taken);
  EXPECT_LE(*taken, noted);
  EXPECT_GE(taken_again, after);
}
#endif

}  // namespace
}  // namespace chprg
