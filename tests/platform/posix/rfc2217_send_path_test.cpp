// What one byte costs on a network port: the system calls and allocations
// of send_byte() and of its rehearsal, counted by substituting send() and
// recv() in this test program. Only the test's own thread is counted; the
// scripted server's thread goes uncounted.

#include <dlfcn.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/port_map.h"
#include "platform/rfc2217/network_serial_device.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/loopback_rfc2217_server.h"

namespace {

thread_local bool counting = false;
thread_local long send_calls = 0;
thread_local long recv_calls = 0;

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t send(int fd, const void* buffer, size_t length, int flags) {
  using Send = ssize_t (*)(int, const void*, size_t, int);
  static const Send real = next_definition<Send>("send");
  if (counting) ++send_calls;
  return real(fd, buffer, length, flags);
}

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
  using Recv = ssize_t (*)(int, void*, size_t, int);
  static const Recv real = next_definition<Recv>("recv");
  if (counting) ++recv_calls;
  return real(fd, buffer, length, flags);
}

namespace chprg {
namespace {

using namespace std::chrono_literals;

struct Counts {
  long sends = 0;
  long recvs = 0;
  long allocations = 0;
};

template <typename Work>
Counts count(Work work) {
  send_calls = recv_calls = 0;
  counting = true;
  long allocations = 0;
  {
    const testing::AllocationCounter counter;
    work();
    allocations = counter.count();
  }
  counting = false;
  return {send_calls, recv_calls, allocations};
}

TEST(Rfc2217SendPath, EachByteAndEachRehearsalIsOneSendWithoutAllocation) {
  testing::LoopbackRfc2217Server server({});
  auto opened = open_network_serial_device(server.address(), LineSettings{}, host_network());
  ASSERT_TRUE(opened.ok());
  SerialDevice& port = *opened.value;
  // Let the open's late answers arrive, and take them in.
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(port.cts_asserted());

  constexpr int bytes = 500;
  const Counts quiet = count([&] {
    for (int i = 0; i < bytes; ++i) {
      ASSERT_EQ(port.send_byte(static_cast<std::uint8_t>(i)), no_host_error);
    }
  });
  EXPECT_EQ(quiet.sends, bytes);  // 0xFF and its double go in one send() as well
  EXPECT_EQ(quiet.recvs, 0);      // the server said nothing
  EXPECT_EQ(quiet.allocations, 0);

  // A run through the next byte, as a wait spins before it: an empty send
  // where sends are stamped, and nothing to read or allocate; the server
  // gets nothing more (counted at the end).
  Rehearsal* const rehearsal = port.send_rehearsal();
  ASSERT_NE(rehearsal, nullptr);
  const Counts rehearsed = count([&] {
    for (int i = 0; i < 100; ++i) rehearsal->rehearse();
  });
#if defined(__linux__)
  EXPECT_EQ(rehearsed.sends, 100);
#else
  EXPECT_EQ(rehearsed.sends, 0);
#endif
  EXPECT_EQ(rehearsed.recvs, 0);
  EXPECT_EQ(rehearsed.allocations, 0);

  // A modem-state change arrives while bytes go out: it is read then, and
  // only then.
  server.set_cts(false);
  std::this_thread::sleep_for(20ms);
  const Counts notified = count([&] {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(port.send_byte(0x55), no_host_error);
  });
  EXPECT_EQ(notified.sends, 10);
  EXPECT_EQ(notified.recvs, 1);
  EXPECT_EQ(notified.allocations, 0);
  EXPECT_FALSE(port.cts_asserted());
  port.close();
  EXPECT_EQ(server.finish().data.size(), static_cast<std::size_t>(bytes + 10));
}

}  // namespace
}  // namespace chprg
