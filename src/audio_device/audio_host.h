// The audio facilities this program needs from the system, behind one small interface.
// src/platform/pulse implements it; tests may use an in-memory host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexel/result.h"

namespace orvik_lib::audio_device {

// Sample formats an input stream may deliver (native byte order, interleaved).
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// The format's short upper-case name ("I16", "F32", ...).
std::string_view sample_format_name(SampleFormat format);

// A device's current input configuration.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;  // Hz
  SampleFormat format = SampleFormat::F32;
};

// When one input buffer was captured, on the monotonic clock (CLOCK_MONOTONIC).
struct InputBufferTime {
  // Capture time of the buffer's first sample; none when the stream cannot say. In a
  // recording of a playback stream: when that sample is heard, by the server's latest timing
  // answer (the latency of the sink that plays it at that answer, a filter sink's with its
  // master's). Such a time is never early: it is late by as long as the server took to stamp
  // the answer, which a busy machine stretches to milliseconds now and then.
  std::optional<std::int64_t> stamp_ns;
  // The buffer's duration (its frame count divided by the stream's rate).
  std::int64_t duration_ns = 0;
};

// Latency terms of a device, in frames, at its nominal rate. A term that the system
// cannot tell counts 0.
struct LatencyTerms {
  double rate_hz = 0;
  std::uint32_t device_frames = 0;
  std::uint32_t safety_offset_frames = 0;
  std::uint32_t buffer_frames = 0;
  std::uint32_t stream_frames = 0;
};

struct InputDevice {
  std::string id;    // the system's name for the device
  std::string name;  // its human-readable description
  // What a host learnt of the device when it found it: its input configuration (or why
  // none can be taken) and its latency terms. When filled, default_input_config and
  // input_latency_terms answer from them without asking the system again.
  std::optional<wexel::Result<StreamConfig>> found_config;
  std::optional<LatencyTerms> found_latency;
};

// Called on the audio thread with the interleaved samples of one input buffer
// (`sample_count` values of the stream's format). Must not throw.
using InputDataFn =
    std::function<void(const void* samples, std::size_t sample_count, const InputBufferTime&)>;
// Called on the audio thread when the stream reports an error. Must not throw.
using InputErrorFn = std::function<void(std::string_view message)>;

// A running input stream. Destroying it stops it: once the destructor has returned no
// callback runs any more and the callbacks themselves have been released.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts the stream; a running stream stays as it is.
  virtual wexel::Status play() = 0;
};

// One of this program's playback streams as the sound server plays it.
struct OwnPlayback {
  std::uint32_t stream = 0;  // the server's index of the stream
  std::uint32_t sink = 0;    // the server's index of the sink (device) that plays it
  std::string sink_name;
  // The gain the server gives the stream (its volume, the loudest channel): 1 at full
  // volume, 0 when muted.
  double gain = 1.0;

  friend bool operator==(const OwnPlayback&, const OwnPlayback&) = default;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;

  // The default input device; none when there is no microphone (a sink's monitor is
  // not one). An error when the audio system cannot be reached.
  virtual wexel::Result<std::optional<InputDevice>> default_input() = 0;
  // Latency terms of this input device that its stream's timing does not cover yet.
  virtual std::optional<LatencyTerms> input_latency_terms(const InputDevice& device) = 0;
  // The device's current input configuration.
  virtual wexel::Result<StreamConfig> default_input_config(const InputDevice& device) = 0;
  // Builds an input stream in `config` that is already capturing when returned.
  virtual wexel::Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                                         const StreamConfig& config,
                                                                         InputDataFn on_data,
                                                                         InputErrorFn on_error) = 0;

  // Latency terms of the default output device; none without one.
  virtual std::optional<LatencyTerms> output_latency_terms() = 0;
  // The most audio (ms) the system holds, not yet played, for one playback stream of this
  // process or of a process it started (the web view plays from a process of its own), at
  // this moment; none without any such stream. May block for a bounded time.
  virtual std::optional<double> own_playback_buffer_ms() = 0;
  // Every playback stream of this process or of one it started, oldest first (an empty
  // list without any); an error text when the system cannot be asked. May block for a
  // bounded time.
  virtual wexel::Result<std::vector<OwnPlayback>> own_playbacks() = 0;
  // Records `playback` alone (one of this program's streams) as its sink plays it: mono
  // float samples at `rate_hz`, stamped with when each buffer's first sample is heard.
  // `on_error` runs once when the recording ends by itself (the stream ended or moved to
  // another sink). Errors are texts. May block for a bounded time.
  virtual wexel::Result<std::unique_ptr<InputStream>> record_own_playback(
      const OwnPlayback& playback, std::uint32_t rate_hz, InputDataFn on_data,
      InputErrorFn on_error) = 0;
  // The default output device's human-readable name; none without one. May block
  // for a bounded time.
  virtual std::optional<std::string> default_output_name() = 0;
};

}  // namespace orvik_lib::audio_device
