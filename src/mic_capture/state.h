// Managed state of the microphone capture.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio_device/audio_host.h"
#include "mic_capture/sample_store.h"

namespace orvik_lib::mic_capture {

inline constexpr std::size_t kMaxStartEstimates = 4000;
inline constexpr std::size_t kReservedSamples = 480'000;  // 10 s at 48 kHz
inline constexpr double kPlaceholderSampleRate = 48000.0;

// The samples and timing of one capture. Times are wall-clock milliseconds since the
// Unix epoch.
struct MicCaptureBuffer {
  // Capture time of the first recorded input buffer, less the input latency.
  std::optional<double> first_capture_ms;
  // Per recorded input buffer (at most kMaxStartEstimates, in arrival order): the time
  // at which the capture's first sample was taken, as that buffer tells it.
  std::vector<double> start_estimates_ms;
  // The first channel of every frame, full scale ±1.
  SampleStore mono_samples;
  double sample_rate = kPlaceholderSampleRate;
  double input_latency_ms = 0.0;
};

// A capture buffer shared between the capture commands and the stream's data callback.
// `broken` marks a buffer whose holder failed while holding the lock: nothing more is
// recorded into it and it cannot be read.
struct SharedCaptureBuffer {
  std::mutex lock;
  bool broken = false;
  MicCaptureBuffer data;
};

// One running capture.
struct MicCaptureSession {
  std::unique_ptr<audio_device::InputStream> stream;
  std::shared_ptr<SharedCaptureBuffer> buffer;
};

// At most one running capture. Never locked on the audio thread.
struct MicCaptureState {
  std::mutex lock;
  std::optional<MicCaptureSession> session;
};

}  // namespace orvik_lib::mic_capture
