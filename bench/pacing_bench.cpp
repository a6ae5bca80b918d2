// How exact and how cheap the byte gaps of a transfer are, idle and loaded.
//
// Makes byte gaps the way a transfer does: the start of a send is marked, one
// byte goes to a loopback TCP socket (read by a child process, as the radio
// emulator would), its end is marked with the kernel's stamp of the byte's
// departure (Linux), then byte_gap() waits, going through an empty send as
// it spins (as the programs' network port does); the interval between two
// departures (between two send starts where there are no stamps) is what the
// radio sees. For each pacing factor and each way of waiting it reports the
// interval minus its nominal length (median, p99, max, the shortest, and the
// mean, which 509 times is what a whole image takes longer than nominal), how
// many intervals were more than 20 us short, the median cost of the send
// itself, and the process's CPU time as a share of wall time.
//
// The ways of waiting, all behind the same PacingDelay:
//   sleep + spin  the programs' clock: absolute sleep to shortly before the
//                 deadline, then a spin over the learned margin
//   sleep alone   the same absolute sleep to the deadline itself, no spin
//   busy wait     reading the clock until the deadline, as the old program
// under three loads, each bounded to its own rows:
//   idle          nothing else from this benchmark
//   busy          one busy loop per core it may run on (its CPU affinity:
//                 pin it with taskset), each on its core, at normal priority
//   busy nice 19  the same at nice 19
//
//   pacing_bench [--quick] [--count N] [--load idle|busy|nice]...
//                [--wait spin|sleep|busy]... [--slack NS] [--slice NS]
//
// --count N gaps per row (default 100, about two and a half minutes in all;
// --quick is 30, under a minute); --load picks loads and --wait ways of
// waiting (default all three of each); --slack sets the timer slack after the
// clocks are made (Linux; 50000 is the kernel's default), to show what the
// least slack buys; --slice asks the scheduler for a time slice of NS after
// them (0: its default; the clocks ask for 0.1 ms), to show what the short
// slice buys under load.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/pacing_delay.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/time_slice.h"
#include "platform/posix/transmit_stamps.h"

namespace {

using chprg::PacingDelay;
using chprg::PacingFactor;
using chprg::PosixClock;

constexpr std::int64_t ns_per_s = 1'000'000'000;

std::int64_t read_clock(clockid_t id) {
  timespec t{};
  ::clock_gettime(id, &t);
  return static_cast<std::int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

std::int64_t monotonic_ns() {
  return read_clock(CLOCK_MONOTONIC);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "pacing_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// The old program's loop: reading the clock until the deadline.
class BusyWaitClock : public chprg::Clock {
 public:
  std::int64_t now_ns() override { return monotonic_ns(); }
  void wait_until(std::int64_t deadline_ns) override {
    while (monotonic_ns() < deadline_ns) {
    }
  }
};

// One absolute sleep to the deadline: exact up to the host's wake-up latency.
class SleepAloneClock : public chprg::Clock {
 public:
  std::int64_t now_ns() override { return monotonic_ns(); }
  void wait_until(std::int64_t deadline_ns) override {
    const timespec target{static_cast<time_t>(deadline_ns / ns_per_s),
                          static_cast<long>(deadline_ns % ns_per_s)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &target, nullptr) == EINTR) {
    }
  }
};

// A loopback TCP connection whose far end, a child process, reads and drops
// everything: the sends cost what they cost a transfer to the emulator,
// waking the reader included. A run through a send is an empty send.
class LoopbackReceiver : public chprg::Rehearsal {
 public:
  LoopbackReceiver() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fail("loopback listener");
    }
    child_ = ::fork();
    if (child_ < 0) fail("fork");
    if (child_ == 0) {
      const int peer = ::accept(listener, nullptr, nullptr);
      char buffer[4096];
      while (peer >= 0 && (::read(peer, buffer, sizeof buffer) > 0 || errno == EINTR)) {
      }
      ::_exit(0);
    }
    ::close(listener);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      fail("connect");
    }
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    stamps_.enable(fd_);
  }
  ~LoopbackReceiver() {
    ::close(fd_);
    ::waitpid(child_, nullptr, 0);
  }
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

#if defined(MSG_NOSIGNAL)
  static constexpr int flags = MSG_NOSIGNAL;
#else
  static constexpr int flags = 0;  // the reader never closes first
#endif

  /// Sends one byte: when it left, where the host stamps it.
  std::optional<chprg::Departure> send_byte(std::uint8_t value) {
    stamps_.before_send();
    while (::send(fd_, &value, 1, flags) != 1) {
      if (errno != EINTR) fail("send");
    }
    stamps_.after_send(1);
    return stamps_.last_departure();
  }

  void rehearse() override {
    if (stamps_.enabled()) ::send(fd_, &fd_, 0, flags);
  }

 private:
  int fd_ = -1;
  pid_t child_ = -1;
  chprg::TransmitStamps stamps_;
};

long online_cores() {
  return ::sysconf(_SC_NPROCESSORS_ONLN);
}

struct Load {
  const char* name;
  int busy_nice;  // nice value of the busy loops; none when negative
};

// The cores this process may run on (its CPU affinity, as taskset sets it);
// where the host cannot tell, one for each online core, none named.
std::vector<int> usable_cores() {
  std::vector<int> cores;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int core = 0; core < CPU_SETSIZE; ++core) {
      if (CPU_ISSET(core, &set)) cores.push_back(core);
    }
  }
#endif
  if (cores.empty()) cores.assign(static_cast<std::size_t>(std::max(1L, online_cores())), -1);
  return cores;
}

// One busy loop per core this process may run on while it lives, each on
// its core, each ended by SIGKILL at the latest after `bound_s` even if this
// process dies first.
class BusyLoops {
 public:
  BusyLoops(const Load& load, unsigned bound_s) {
    if (load.busy_nice < 0) return;
    for (const int core : usable_cores()) {
      const pid_t child = ::fork();
      if (child < 0) fail("fork");
      if (child == 0) {
#if defined(__linux__)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (core >= 0) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(core, &one);
          ::sched_setaffinity(0, sizeof one, &one);
        }
#else
        (void)core;
#endif
        ::alarm(bound_s);
        ::setpriority(PRIO_PROCESS, 0, load.busy_nice);
        for (;;) asm volatile("");
      }
      children_.push_back(child);
    }
  }
  ~BusyLoops() {
    for (const pid_t child : children_) ::kill(child, SIGKILL);
    for (const pid_t child : children_) ::waitpid(child, nullptr, 0);
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::vector<pid_t> children_;
};

struct Row {
  double median_us, p99_us, max_us, min_us;  // interval minus nominal
  double mean_us;                            // the same; 509 of it is a whole image's
  int short_count;                           // more than 20 us short
  double send_us;                            // median cost of one send
  double cpu_share;                          // process CPU time over wall time
};

// The learned spin margin at the end of a row, where there is one.
std::string margin_of(const chprg::Clock& clock) {
  const auto* host = dynamic_cast<const PosixClock*>(&clock);
  if (host == nullptr) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(host->spin_margin_ns()) / 1e3);
  return text;
}

double nominal_gap_ns(PacingFactor factor) {
  return 4.0 * 10 * factor * 128 * 1e9 / 1193182.0;
}

// Nearest-rank quantile of sorted values.
double quantile(const std::vector<double>& sorted, double q) {
  const auto rank = static_cast<std::size_t>(q * static_cast<double>(sorted.size()) + 0.999999);
  return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

Row measure(chprg::Clock& clock, PacingFactor factor, int gaps) {
  LoopbackReceiver radio;
  PacingDelay pacing(clock, factor);
  const double nominal = nominal_gap_ns(factor);
  std::vector<std::int64_t> starts;
  std::vector<double> send_us;
  starts.reserve(static_cast<std::size_t>(gaps) + 1);
  send_us.reserve(starts.capacity());

  // Two gaps first, as the wake-up bytes come before the image.
  for (int i = 0; i < 2; ++i) {
    pacing.mark_send_start();
    pacing.mark_send_end(radio.send_byte(0x55));
    pacing.byte_gap(&radio);
  }
  const std::int64_t cpu_start = read_clock(CLOCK_PROCESS_CPUTIME_ID);
  const std::int64_t wall_start = monotonic_ns();
  for (int i = 0; i <= gaps; ++i) {
    const std::int64_t start = clock.now_ns();
    pacing.mark_send_start();
    const std::optional<chprg::Departure> left = radio.send_byte(static_cast<std::uint8_t>(i));
    pacing.mark_send_end(left);
    send_us.push_back(static_cast<double>(clock.now_ns() - start) / 1e3);
    starts.push_back(left ? left->left_ns : start);
    pacing.byte_gap(&radio);
  }
  const double wall = static_cast<double>(monotonic_ns() - wall_start);
  const double cpu = static_cast<double>(read_clock(CLOCK_PROCESS_CPUTIME_ID) - cpu_start);

  std::vector<double> over_us;
  int short_count = 0;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const double interval = static_cast<double>(starts[i] - starts[i - 1]);
    if (interval < nominal - 20'000) ++short_count;
    over_us.push_back((interval - nominal) / 1e3);
  }
  double total_us = 0;
  for (const double over : over_us) total_us += over;
  std::sort(over_us.begin(), over_us.end());
  std::sort(send_us.begin(), send_us.end());
  return {quantile(over_us, 0.5),
          quantile(over_us, 0.99),
          over_us.back(),
          over_us.front(),
          total_us / static_cast<double>(over_us.size()),
          short_count,
          quantile(send_us, 0.5),
          cpu / wall};
}

// Asks for a time slice of `ns` (0 is the scheduler's default; the clock
// asks for a short one): whether a short slice gets a sleeper its core back
// sooner from a busy neighbour. Nothing for a negative value.
void set_time_slice(long ns) {
  if (ns < 0) return;
  if (!chprg::set_normal_time_slice(static_cast<std::uint64_t>(ns))) fail("sched_setattr");
}

void set_timer_slack(long ns) {
#if defined(__linux__)
  if (ns > 0) ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(ns), 0UL, 0UL, 0UL);
#else
  (void)ns;
#endif
}

int usage() {
  std::fprintf(stderr,
               "usage: pacing_bench [--quick] [--count N] [--load idle|busy|nice]... "
               "[--wait spin|sleep|busy]... [--slack NS] [--slice NS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int gaps = 100;
  long slack_ns = 0;
  long slice_ns = -1;
  std::vector<Load> loads;
  std::vector<int> waits;  // 0 sleep + spin, 1 sleep alone, 2 busy wait
  const Load all_loads[] = {{"idle", -1}, {"busy", 0}, {"busy nice 19", 19}};
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool has_value = i + 1 < argc;
    if (option == "--quick") {
      gaps = 30;
    } else if (option == "--count" && has_value) {
      gaps = std::max(10, std::atoi(argv[++i]));
    } else if (option == "--wait" && has_value) {
      const std::string name = argv[++i];
      if (name == "spin")
        waits.push_back(0);
      else if (name == "sleep")
        waits.push_back(1);
      else if (name == "busy")
        waits.push_back(2);
      else
        return usage();
    } else if (option == "--slice" && has_value) {
      slice_ns = std::atol(argv[++i]);
    } else if (option == "--slack" && has_value) {
      slack_ns = std::atol(argv[++i]);
    } else if (option == "--load" && has_value) {
      const std::string name = argv[++i];
      if (name == "idle")
        loads.push_back(all_loads[0]);
      else if (name == "busy")
        loads.push_back(all_loads[1]);
      else if (name == "nice")
        loads.push_back(all_loads[2]);
      else
        return usage();
    } else {
      return usage();
    }
  }
  if (loads.empty()) loads.assign(std::begin(all_loads), std::end(all_loads));
  if (waits.empty()) waits = {0, 1, 2};
  const PacingFactor factors[] = {10, 12, 16};
  // Made first, so that every row runs with the least timer slack, as the
  // programs do, unless --slack says otherwise.
  const PosixClock slack_setter;
  set_timer_slack(slack_ns);
  set_time_slice(slice_ns);

  std::printf(
      "byte gaps, %d per row: send to a loopback socket, then byte_gap(); interval "
      "between departures (send starts where not stamped) minus nominal, in us; %ld online cores, "
      "%zu to run on\n\n",
      gaps, online_cores(), usable_cores().size());
  std::printf(
      "| load | wait | factor | nominal | median | p99 | max | shortest | mean | > 20 short | send "
      "| CPU | "
      "margin |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::fflush(stdout);
  for (const Load& load : loads) {
    double load_s = 0;
    for (PacingFactor factor : factors) {
      load_s += static_cast<double>(waits.size()) * (gaps + 3) * nominal_gap_ns(factor) / 1e9;
    }
    const BusyLoops busy(load, static_cast<unsigned>(load_s * 1.5) + 10);
    for (const int wait : waits) {
      for (PacingFactor factor : factors) {
        // A fresh clock for each row, as each run of the programs has.
        std::unique_ptr<chprg::Clock> clock;
        const char* name = nullptr;
        if (wait == 0) {
          clock = std::make_unique<PosixClock>();
          name = "sleep + spin";
        } else if (wait == 1) {
          clock = std::make_unique<SleepAloneClock>();
          name = "sleep alone";
        } else {
          clock = std::make_unique<BusyWaitClock>();
          name = "busy wait";
        }
        set_timer_slack(slack_ns);  // the clock's constructor set the least
        set_time_slice(slice_ns);
        const Row r = measure(*clock, factor, gaps);
        std::printf(
            "| %s | %s | %d | %.3f ms | %+.1f | %+.1f | %+.1f | %+.1f | %+.1f | %d | %.1f | %.2f "
            "%% "
            "| %s |\n",
            load.name, name, factor, nominal_gap_ns(factor) / 1e6, r.median_us, r.p99_us, r.max_us,
            r.min_us, r.mean_us, r.short_count, r.send_us, r.cpu_share * 100,
            margin_of(*clock).c_str());
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
