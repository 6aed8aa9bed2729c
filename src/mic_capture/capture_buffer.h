// Recording input buffers into a capture buffer: sample conversions, the wall-clock
// capture time of a buffer, and the per-buffer bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "audio_device/audio_host.h"
#include "mic_capture/state.h"

namespace orvik_lib::mic_capture {

// Sample conversions to full scale ±1 (all in binary32).
inline float sample_from_f32(float s) { return s; }
inline float sample_from_i16(std::int16_t s) { return static_cast<float>(s) * 0x1p-15f; }
inline float sample_from_i32(std::int32_t s) { return static_cast<float>(s) * 0x1p-31f; }
inline float sample_from_u16(std::uint16_t s) {
  return (static_cast<float>(s) - 32768.0f) * 0x1p-15f;
}

// Wall-clock milliseconds at which an input buffer was captured. When the host clock
// and the buffer's stamp are both known and the stamp lies 0 to 1000 ms back, that is
// wall_now less the delay; otherwise wall_now less the buffer's duration (0 if negative).
double buffer_capture_time_ms(std::optional<double> now_host_ns, std::optional<double> stamp_ns,
                              double duration_ms, double wall_now_ms);
// The same, reading the monotonic clock and then the wall clock now.
double buffer_capture_time_ms(const audio_device::InputBufferTime& time);

// Records one input buffer captured at `t` (wall-clock ms): first capture time, one start
// estimate while fewer than kMaxStartEstimates are kept, then the first sample of every
// group of `channels` samples (a last, shorter group counts as one).
template <class Sample, class Convert>
void record_input_buffer(MicCaptureBuffer& buffer, double t, const void* samples,
                         std::size_t sample_count, std::size_t channels, Convert convert) {
  const double rel = t - buffer.input_latency_ms;
  if (!buffer.first_capture_ms) buffer.first_capture_ms = rel;
  if (buffer.start_estimates_ms.size() < kMaxStartEstimates) {
    const auto before = static_cast<double>(buffer.mono_samples.size());
    buffer.start_estimates_ms.push_back(rel - before / buffer.sample_rate * 1000.0);
  }
  const auto* bytes = static_cast<const unsigned char*>(samples);
  const std::size_t step = channels == 0 ? 1 : channels;
  for (std::size_t i = 0; i < sample_count; i += step) {
    Sample s;
    std::memcpy(&s, bytes + i * sizeof(Sample), sizeof(Sample));
    buffer.mono_samples.push_back(convert(s));
  }
}

}  // namespace orvik_lib::mic_capture
