// The clocks that audio timing is expressed in.
#pragma once

#include <chrono>
#include <cstdint>

namespace orvik_lib::audio_device {

// Milliseconds since the Unix epoch, with fractions, from a clock reading of whole
// seconds and nanoseconds; 0 for a reading before the epoch.
double wall_ms_from(std::int64_t seconds, std::int64_t nanoseconds);
// The wall clock now (CLOCK_REALTIME), as above.
double wall_clock_ms();
// The monotonic clock now (CLOCK_MONOTONIC), in nanoseconds.
std::int64_t monotonic_now_ns();

// The monotonic clock (CLOCK_MONOTONIC on Linux): the one clock on which times are handed to
// the page.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicTime = std::chrono::time_point<MonotonicClock, std::chrono::nanoseconds>;

// A reading of monotonic_now_ns() as a time point.
inline MonotonicTime monotonic_time(std::int64_t ns) {
  return MonotonicTime(std::chrono::nanoseconds(ns));
}
// Milliseconds since the monotonic clock's origin, with fractions: how the page receives it.
inline double monotonic_ms(MonotonicTime t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

}  // namespace orvik_lib::audio_device
