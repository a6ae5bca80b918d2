// What happens when a signal interrupts a system call: reads and writes are
// tried again, a close never is.
#include "platform/posix/retry_after_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/posix_serial_ports.h"
#include "platform/posix/system_calls.h"
#include "tests/support/pseudo_terminal.h"

namespace chprg {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// The helper itself, on a scripted call.

struct Step {
  int result;
  int error;  // stored in errno by the call; 0 leaves errno as it is
};

struct HelperCase {
  const char* what;
  std::vector<Step> steps;
  int result;
  std::size_t calls;
  int error;  // errno afterwards
};

TEST(RetryAfterSignal, TriesAgainOnlyWhileTheCallFailsWithEintr) {
  const HelperCase cases[] = {
      {"succeeds at once", {{5, 0}}, 5, 1, 0},
      {"interrupted twice, then succeeds", {{-1, EINTR}, {-1, EINTR}, {7, 0}}, 7, 3, 0},
      // The error that ends the retry is the one reported.
      {"interrupted, then fails otherwise", {{-1, EINTR}, {-1, EIO}, {9, 0}}, -1, 2, EIO},
      // Only the failure value counts; errno may hold anything after a success.
      {"succeeds with EINTR left in errno", {{3, EINTR}}, 3, 1, EINTR},
      // errno is cleared before each try: an EINTR of the try before does not
      // make a failure that sets no errno look interrupted.
      {"interrupted, then fails without errno", {{-1, EINTR}, {-1, 0}, {1, 0}}, -1, 2, 0},
  };
  for (const HelperCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t calls = 0;
    errno = 0;
    const int result = retry_after_signal(-1, [&] {
      const Step& step = c.steps.at(calls++);
      if (step.error != 0) errno = step.error;
      return step.result;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(errno, c.error);
  }
}

// ---------------------------------------------------------------------------
// The platform code with its system calls substituted.

// What a substituted call does: the calls numbered in `interrupted` (from 1)
// fail with EINTR as a signal would make them fail; the others are the host's.
struct CallScript {
  std::set<std::size_t> interrupted;
  std::vector<int> descriptors;  // of every call, in order

  // Counts the call; true when it is to be interrupted.
  bool interrupts(int descriptor) {
    descriptors.push_back(descriptor);
    return interrupted.count(descriptors.size()) != 0;
  }
};

CallScript reads;
CallScript writes;
CallScript closes;
std::size_t most_written = SIZE_MAX;  // a write takes at most this much

ssize_t scripted_read(int descriptor, void* into, std::size_t size) {
  if (reads.interrupts(descriptor)) {
    errno = EINTR;
    return -1;
  }
  return ::read(descriptor, into, size);
}

ssize_t scripted_write(int descriptor, const void* bytes, std::size_t size) {
  if (writes.interrupts(descriptor)) {
    errno = EINTR;
    return -1;
  }
  return ::write(descriptor, bytes, std::min(size, most_written));
}

// As on Linux, an interrupted close has released the descriptor all the same.
int scripted_close(int descriptor) {
  const bool interrupted = closes.interrupts(descriptor);
  const int result = ::close(descriptor);
  if (!interrupted) return result;
  errno = EINTR;
  return -1;
}

class InterruptedSystemCall : public ::testing::Test {
 protected:
  InterruptedSystemCall() {
    reads = writes = closes = CallScript{};
    most_written = SIZE_MAX;
    system_calls = {scripted_read, scripted_write, scripted_close};
  }
  ~InterruptedSystemCall() override { system_calls = SystemCalls{}; }
};

// A pipe whose ends the test closes unless it has handed them over.
struct Pipe {
  int read_end = -1;
  int write_end = -1;

  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::string drain() {
    ::close(std::exchange(write_end, -1));
    std::string bytes;
    char chunk[64];
    for (ssize_t got; (got = ::read(read_end, chunk, sizeof chunk)) > 0;) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }
};

struct ReaderCase {
  const char* what;
  std::function<std::unique_ptr<File>(int)> open;
  const char* read;  // what "ab\n" on the descriptor reads as
};

TEST_F(InterruptedSystemCall, ReadIsTriedAgain) {
  const ReaderCase cases[] = {
      {"file", [](int descriptor) { return make_descriptor_file(descriptor, false); }, "ab\n"},
      {"keyboard", [](int descriptor) { return make_keyboard_file(descriptor); }, "ab\r"},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    reads = CallScript{{1, 2}, {}};
    Pipe pipe;
    ASSERT_EQ(::write(pipe.write_end, "ab\n", 3), 3);
    const std::unique_ptr<File> file = c.open(pipe.read_end);
    std::uint8_t buffer[16];
    const HostResult<std::size_t> got = file->read(buffer);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), got.value), c.read);
    EXPECT_EQ(reads.descriptors, std::vector<int>(3, pipe.read_end));
  }
}

TEST_F(InterruptedSystemCall, ReadFailingOtherwiseAfterAnInterruptionReportsThatError) {
  reads = CallScript{{1}, {}};
  Pipe pipe;
  const std::unique_ptr<File> file = make_descriptor_file(pipe.write_end, false);
  std::uint8_t buffer[4];
  EXPECT_EQ(file->read(buffer).error, std::errc::bad_file_descriptor);
  EXPECT_EQ(reads.descriptors.size(), 2u);
}

TEST_F(InterruptedSystemCall, WriteGoesOnWhereTheInterruptionStoppedIt) {
  writes = CallScript{{2, 3}, {}};
  most_written = 4;
  Pipe pipe;
  const std::unique_ptr<File> file = make_descriptor_file(pipe.write_end, false);
  const std::string text = "0123456789";
  const HostResult<std::size_t> put =
      file->write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  EXPECT_TRUE(put.ok());
  EXPECT_EQ(put.value, text.size());
  EXPECT_EQ(writes.descriptors.size(), 5u);  // 4 bytes, two interruptions, 4 bytes, 2 bytes
  EXPECT_EQ(pipe.drain(), text);
}

TEST_F(InterruptedSystemCall, SerialByteIsSentAgain) {
  testing::PseudoTerminal port;
  SerialDeviceLimits limits;
  limits.close_pause = 0ms;
  HostResult<std::unique_ptr<SerialDevice>> opened =
      open_serial_device(port.path(), LineSettings{}, limits);
  ASSERT_TRUE(opened.ok());
  writes = CallScript{{1}, {}};
  EXPECT_EQ(opened.value->send_byte(0x42), no_host_error);
  EXPECT_EQ(writes.descriptors.size(), 2u);
  EXPECT_EQ(port.receive(1), "\x42");
}

TEST_F(InterruptedSystemCall, CloseIsNeverTriedAgain) {
  {
    SCOPED_TRACE("file");
    closes = CallScript{{1}, {}};
    Pipe pipe;
    const int descriptor = std::exchange(pipe.read_end, -1);
    std::unique_ptr<File> file = make_descriptor_file(descriptor, true);
    // The descriptor is gone: the close succeeded as far as the caller can do anything.
    EXPECT_EQ(file->close(), no_host_error);
    file.reset();
    EXPECT_EQ(closes.descriptors, std::vector<int>{descriptor});
  }
  {
    SCOPED_TRACE("serial device");
    testing::PseudoTerminal port;
    SerialDeviceLimits limits;
    limits.drain_wait = 100ms;
    limits.close_pause = 0ms;
    HostResult<std::unique_ptr<SerialDevice>> opened =
        open_serial_device(port.path(), LineSettings{}, limits);
    ASSERT_TRUE(opened.ok());
    closes = CallScript{{1}, {}};
    opened.value->close();
    opened.value.reset();
    EXPECT_EQ(closes.descriptors.size(), 1u);
  }
}

}  // namespace
}  // namespace chprg
