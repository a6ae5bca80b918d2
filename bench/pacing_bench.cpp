// How exact and how cheap the pauses between the bytes are.
//
// For pace_delay(10) with each pacing factor, measures the actual length of
// the pause against its nominal length (min, median, p99, max overshoot) and
// the process CPU time used per second of pausing, with the host clock's
// wait (sleep to shortly before the deadline, then spin) and with a pure busy
// wait as the baseline.
//
//   pacing_bench [PAUSES]     PAUSES per factor and wait, default 300
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/pacing_delay.h"
#include "platform/platform.h"

namespace {

using chprg::PacingDelay;
using chprg::PacingFactor;

std::int64_t process_cpu_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The baseline: the old program's loop, reading the clock until the deadline.
class BusyWaitClock : public chprg::Clock {
 public:
  std::int64_t now_ns() override { return host_.now_ns(); }
  void wait_until(std::int64_t deadline_ns) override {
    while (host_.now_ns() < deadline_ns) {
    }
  }

 private:
  chprg::Clock& host_ = chprg::host_platform().clock;
};

struct Figures {
  double nominal_ms;
  double min_us, median_us, p99_us, max_us;  // overshoot over the nominal length
  int early;                                 // pauses shorter than nominal
  int over_one_step;                         // pauses more than one tick step long
  double cpu_ms_per_s;
};

Figures measure(chprg::Clock& clock, PacingFactor factor, int pauses) {
  PacingDelay pacing(clock, factor);
  const double step_ns = 128 * 1e9 / 1193182.0;
  const double nominal_ns = 10.0 * factor * step_ns;
  for (int i = 0; i < 5; ++i) pacing.pace_delay(10);  // settle the wait's margin

  std::vector<double> overshoot_us;
  overshoot_us.reserve(static_cast<std::size_t>(pauses));
  int early = 0;
  int over_one_step = 0;
  const std::int64_t cpu_start = process_cpu_ns();
  const std::int64_t wall_start = clock.now_ns();
  for (int i = 0; i < pauses; ++i) {
    const std::int64_t start = clock.now_ns();
    pacing.pace_delay(10);
    const double actual = static_cast<double>(clock.now_ns() - start);
    if (actual < nominal_ns) ++early;
    if (actual > nominal_ns + step_ns) ++over_one_step;
    overshoot_us.push_back((actual - nominal_ns) / 1e3);
  }
  const double wall = static_cast<double>(clock.now_ns() - wall_start);
  const double cpu = static_cast<double>(process_cpu_ns() - cpu_start);

  std::sort(overshoot_us.begin(), overshoot_us.end());
  const auto at = [&](double q) {
    return overshoot_us[static_cast<std::size_t>(q * static_cast<double>(overshoot_us.size() - 1))];
  };
  return {nominal_ns / 1e6, overshoot_us.front(), at(0.5), at(0.99), overshoot_us.back(), early,
          over_one_step,    cpu / wall * 1e3};
}

}  // namespace

int main(int argc, char** argv) {
  const int pauses = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  chprg::Clock& host = chprg::host_platform().clock;
  BusyWaitClock busy;
  struct Wait {
    const char* name;
    chprg::Clock* clock;
  } waits[] = {{"sleep + spin", &host}, {"busy wait", &busy}};

  std::printf("pace_delay(10), %d pauses per row; overshoot over the nominal length in us\n\n",
              pauses);
  std::printf(
      "| wait | factor | nominal | min | median | p99 | max | early | > 1 step late | CPU per s of "
      "pausing |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Wait& wait : waits) {
    for (PacingFactor factor : {PacingFactor{10}, PacingFactor{12}, PacingFactor{16}}) {
      const Figures f = measure(*wait.clock, factor, pauses);
      std::printf(
          "| %s | %d | %.3f ms | %+.1f | %+.1f | %+.1f | %+.1f | %d | %d | %.1f ms (%.1f %%) |\n",
          wait.name, factor, f.nominal_ms, f.min_us, f.median_us, f.p99_us, f.max_us, f.early,
          f.over_one_step, f.cpu_ms_per_s, f.cpu_ms_per_s / 10.0);
      std::fflush(stdout);
    }
  }
  return 0;
}
