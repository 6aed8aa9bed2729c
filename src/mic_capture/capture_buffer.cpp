/*
 * Works out the wall-clock capture time of an input buffer, with one overload on plain numbers and
 * one that reads the clocks and converts nanoseconds for it.
 */
#include "mic_capture/capture_buffer.h"

#include <cmath>

#include "audio_device/audio_clock.h"

namespace orvik_lib::mic_capture {

double buffer_capture_time_ms(std::optional<double> now_host_ns, std::optional<double> stamp_ns,
                              double duration_ms, double wall_now_ms) {
  if (now_host_ns && stamp_ns) {
    const double delay = (*now_host_ns - *stamp_ns) / 1e6;
    // A stamp 20,000,000 ns back gives a delay of 20 ms; one ahead of the clock, or 1000 ms or
    // more back, is ignored in favour of the duration.
    if (delay >= 0.0 && delay < 1000.0) return wall_now_ms - delay;
  }
  return wall_now_ms - (duration_ms > 0.0 ? duration_ms : 0.0);
}

double buffer_capture_time_ms(const audio_device::InputBufferTime& time) {
  const auto now_host = static_cast<double>(audio_device::monotonic_now_ns());
  const double wall_now = audio_device::wall_clock_ms();
  std::optional<double> stamp;
  if (time.stamp_ns) stamp = static_cast<double>(*time.stamp_ns);
  return buffer_capture_time_ms(now_host, stamp, static_cast<double>(time.duration_ns) / 1e6,
                                wall_now);
}

}  // namespace orvik_lib::mic_capture
