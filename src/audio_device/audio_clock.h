// The clocks that audio timing is expressed in.
#pragma once

#include <cstdint>

namespace orvik_lib::audio_device {

// Milliseconds since the Unix epoch, with fractions, from a clock reading of whole
// seconds and nanoseconds; 0 for a reading before the epoch.
double wall_ms_from(std::int64_t seconds, std::int64_t nanoseconds);
// The wall clock now (CLOCK_REALTIME), as above.
double wall_clock_ms();
// The monotonic clock now (CLOCK_MONOTONIC), in nanoseconds.
std::int64_t monotonic_now_ns();

}  // namespace orvik_lib::audio_device
