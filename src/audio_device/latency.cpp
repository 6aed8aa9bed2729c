/*
 * Adds up a device's latency terms in frames and converts them to milliseconds through one bounded
 * helper, shared by output and input.
 */
#include "audio_device/latency.h"

#include <cmath>

namespace orvik_lib::audio_device {

namespace {

constexpr double kOutputBoundMs = 600.0;
constexpr double kInputBoundMs = 300.0;

double bounded_ms(double frames, double rate_hz, double bound_ms) {
  // Written as a negation so that a NaN rate also gives 0.
  if (!(rate_hz > 0)) return 0.0;
  const double ms = frames / rate_hz * 1000.0;
  // Out of range becomes 0, not the bound: at 48000 Hz, 24000 output frames give 500 ms, but 30000
  // give 625 and so 0.
  return std::isfinite(ms) && ms >= 0.0 && ms < bound_ms ? ms : 0.0;
}

}  // namespace

double output_latency_ms(const std::optional<LatencyTerms>& terms) {
  if (!terms) return 0.0;
  // Widened before adding, as a 32-bit sum could wrap.
  const double frames =
      static_cast<double>(terms->device_frames) + static_cast<double>(terms->safety_offset_frames) +
      static_cast<double>(terms->buffer_frames) + static_cast<double>(terms->stream_frames);
  return bounded_ms(frames, terms->rate_hz, kOutputBoundMs);
}

double playback_latency_ms(const std::optional<LatencyTerms>& device,
                           std::optional<double> own_buffer_ms) {
  const double device_ms = output_latency_ms(device);
  if (!own_buffer_ms || !std::isfinite(*own_buffer_ms) || *own_buffer_ms < 0.0 ||
      *own_buffer_ms >= kOutputBoundMs)
    return device_ms;
  const double sum = device_ms + *own_buffer_ms;
  // A device at 400 ms with a 250 ms buffer makes 650, so 400 is returned.
  return sum < kOutputBoundMs ? sum : device_ms;
}

double input_latency_estimate_ms(const std::optional<LatencyTerms>& terms) {
  if (!terms) return 0.0;
  const double frames = static_cast<double>(terms->device_frames) +
                        static_cast<double>(terms->safety_offset_frames) +
                        static_cast<double>(terms->stream_frames);
  return bounded_ms(frames, terms->rate_hz, kInputBoundMs);
}

}  // namespace orvik_lib::audio_device
