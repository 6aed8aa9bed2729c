// The microphone's input stream and the callbacks that fill the capture buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "audio_device/audio_host.h"
#include "mic_capture/state.h"
#include "wexel/result.h"

namespace orvik_lib::mic_capture {

// Data callbacks, one per accepted sample format: record one input buffer of
// `sample_count` interleaved samples. On the audio thread; they never throw: a failure
// marks the buffer broken, is logged, and later buffers are skipped.
void on_input_data_f32(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count,
                       const audio_device::InputBufferTime& time) noexcept;
void on_input_data_i16(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count,
                       const audio_device::InputBufferTime& time) noexcept;
void on_input_data_i32(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count,
                       const audio_device::InputBufferTime& time) noexcept;
void on_input_data_u16(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count,
                       const audio_device::InputBufferTime& time) noexcept;

// The stream's error callback: logs "mic capture error: {}" as a warning; the capture
// goes on.
void on_input_error(std::string_view message) noexcept;
// Logs a failure caught on the audio thread through on_input_error.
void report_capture_failure(std::exception_ptr failure) noexcept;

// Runs `record(buffer.data, t)` under the buffer's lock unless the buffer is broken. A
// failure inside marks the buffer broken and is logged through on_input_error.
template <class Record>
void record_guarded(SharedCaptureBuffer& buffer, double t, Record&& record) noexcept {
  std::exception_ptr failure;
  {
    std::lock_guard lock(buffer.lock);
    if (buffer.broken) return;
    try {
      record(buffer.data, t);
    } catch (...) {
      buffer.broken = true;
      failure = std::current_exception();
    }
  }
  if (failure) report_capture_failure(failure);
}

// The data callback for a stream of `format`; none for a format we do not take.
std::optional<audio_device::InputDataFn> input_data_callback(
    std::shared_ptr<SharedCaptureBuffer> buffer, audio_device::SampleFormat format,
    std::uint16_t channels);

// Builds a running input stream on `device` in its current input configuration that
// records into `buffer`; the buffer's sample rate is set before the stream exists.
wexel::Result<std::unique_ptr<audio_device::InputStream>> start_input_stream(
    audio_device::AudioHost& host, const audio_device::InputDevice& device,
    std::shared_ptr<SharedCaptureBuffer> buffer);

}  // namespace orvik_lib::mic_capture
