/*
 * Reads the system's real-time and monotonic clocks and turns each reading into a single number,
 * fractional milliseconds for the first and whole nanoseconds for the second.
 */
#include "audio_device/audio_clock.h"

#include <ctime>

namespace orvik_lib::audio_device {

double wall_ms_from(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0.0;
  // 1 s and 500'000'000 ns give 1500.0.
  return (static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9) * 1000.0;
}

double wall_clock_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0.0;
  return wall_ms_from(ts.tv_sec, ts.tv_nsec);
}

std::int64_t monotonic_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace orvik_lib::audio_device
