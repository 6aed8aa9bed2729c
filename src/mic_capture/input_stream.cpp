/*
 * Records microphone input, in whichever of four sample formats the device delivers, into a shared
 * capture buffer. start_input_stream reads the device's configuration, stores its sample rate in
 * the buffer, picks the callback for its format and then has the host build the stream. Each
 * callback works out a capture time and records through record_guarded, which holds the buffer's
 * lock and skips a buffer marked broken. Failures caught there and errors raised by the stream
 * both end in on_input_error, which only logs them.
 */
#include "mic_capture/input_stream.h"

#include <exception>
#include <mutex>
#include <string>

#include "mic_capture/capture_buffer.h"
#include "mic_capture/log.h"
#include "mic_capture/texts.h"

namespace orvik_lib::mic_capture {

namespace {

using audio_device::InputBufferTime;
using audio_device::SampleFormat;

template <class Sample, float (*Convert)(Sample)>
void on_input_data(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                   std::size_t sample_count, const InputBufferTime& time) noexcept {
  // The capture time is taken before waiting for the lock.
  const double t = buffer_capture_time_ms(time);
  // The lambda may throw although this function is noexcept: record_guarded catches the exception,
  // which would otherwise terminate the process.
  record_guarded(buffer, t, [&](MicCaptureBuffer& data, double at) {
    record_input_buffer<Sample>(data, at, samples, sample_count, channels, Convert);
  });
}

}  // namespace

void on_input_data_f32(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count, const InputBufferTime& time) noexcept {
  on_input_data<float, sample_from_f32>(buffer, channels, samples, sample_count, time);
}
void on_input_data_i16(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count, const InputBufferTime& time) noexcept {
  on_input_data<std::int16_t, sample_from_i16>(buffer, channels, samples, sample_count, time);
}
void on_input_data_i32(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count, const InputBufferTime& time) noexcept {
  on_input_data<std::int32_t, sample_from_i32>(buffer, channels, samples, sample_count, time);
}
void on_input_data_u16(SharedCaptureBuffer& buffer, std::size_t channels, const void* samples,
                       std::size_t sample_count, const InputBufferTime& time) noexcept {
  on_input_data<std::uint16_t, sample_from_u16>(buffer, channels, samples, sample_count, time);
}

void report_capture_failure(std::exception_ptr failure) noexcept {
  try {
    // An exception_ptr can be inspected only by rethrowing it. It must not be null, which
    // record_guarded checks before calling.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    on_input_error(e.what());
  } catch (...) {
    on_input_error("unknown failure");
  }
}

void on_input_error(std::string_view message) noexcept {
  try {
    // Building the message allocates and can throw, so the catch gives up the message to keep the
    // noexcept promise.
    log(LogLevel::Warn, kLogTarget, fill(kCaptureErrorLog, message));
  } catch (...) {
  }
}

// The returned callback owns a share of the buffer, so the buffer outlives the session's own
// reference for as long as the stream keeps the callback.
std::optional<audio_device::InputDataFn> input_data_callback(
    std::shared_ptr<SharedCaptureBuffer> buffer, SampleFormat format, std::uint16_t channels) {
  using Fn = void (*)(SharedCaptureBuffer&, std::size_t, const void*, std::size_t,
                      const InputBufferTime&) noexcept;
  Fn fn = nullptr;
  switch (format) {
    case SampleFormat::F32:
      fn = &on_input_data_f32;
      break;
    case SampleFormat::I16:
      fn = &on_input_data_i16;
      break;
    case SampleFormat::I32:
      fn = &on_input_data_i32;
      break;
    case SampleFormat::U16:
      fn = &on_input_data_u16;
      break;
    default:
      return std::nullopt;
  }
  return audio_device::InputDataFn(
      [buffer = std::move(buffer), fn, channels](const void* samples, std::size_t count,
                                                 const InputBufferTime& time) {
        fn(*buffer, channels, samples, count, time);
      });
}

wexel::Result<std::unique_ptr<audio_device::InputStream>> start_input_stream(
    audio_device::AudioHost& host, const audio_device::InputDevice& device,
    std::shared_ptr<SharedCaptureBuffer> buffer) {
  auto config = host.default_input_config(device);
  if (!config) return wexel::err(config.error());
  {
    // The guard's scope ends before the stream is built, because the data callbacks take this same
    // lock from the audio thread.
    std::lock_guard lock(buffer->lock);
    buffer->data.sample_rate = static_cast<double>(config->sample_rate);
  }
  auto on_data = input_data_callback(buffer, config->format, config->channels);
  // An unsupported format is refused before any stream exists, though the buffer already holds the
  // new sample rate by then.
  if (!on_data) {
    return wexel::err(
        fill(kUnsupportedSampleFormat, audio_device::sample_format_name(config->format)));
  }
  return host.build_input_stream(device, *config, std::move(*on_data), &on_input_error);
}

}  // namespace orvik_lib::mic_capture
