// The wall-clock time of day that the watch shows at each change.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace chprg {

/// The local time at `now`, "14:03:27.125".
inline std::string time_of_day(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#if defined(_WIN32)
  ::localtime_s(&local, &seconds);
#else
  ::localtime_r(&seconds, &local);
#endif
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

/// The local time now.
inline std::string time_of_day() {
  return time_of_day(std::chrono::system_clock::now());
}

/// The local time of `ago` before now.
inline std::string time_of_day_before(std::chrono::nanoseconds ago) {
  return time_of_day(std::chrono::system_clock::now() -
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(ago));
}

}  // namespace chprg
