// Bodies of the capture commands over an audio host.
#include <mutex>
#include <utility>

#include "audio_device/latency.h"
#include "mic_capture/calibration_files.h"
#include "mic_capture/capture_reply.h"
#include "mic_capture/commands.h"
#include "mic_capture/input_stream.h"
#include "mic_capture/texts.h"

namespace orvik_lib::mic_capture {

// Starts and stops a capture, handing it from one call to the next through state.session. Starting
// opens and plays a stream on the default input with a fresh shared buffer, and only then takes
// the state lock, so a failed start leaves the stored session in place. Stopping takes the session
// out, ends the stream, and encodes the start time and samples left in the buffer.
wexel::Result<wexel::OrderedJson> start_mic_capture(audio_device::AudioHost& host,
                                                    MicCaptureState& state) {
  auto device = host.default_input();
  if (!device) return wexel::err(device.error());
  if (!device->has_value()) return wexel::err(std::string(kNoMic));
  const auto& mic = **device;

  auto buffer = std::make_shared<SharedCaptureBuffer>();
  buffer->data.mono_samples.reserve(kReservedSamples);
  buffer->data.input_latency_ms =
      audio_device::input_latency_estimate_ms(host.input_latency_terms(mic));

  auto stream = start_input_stream(host, mic, buffer);
  if (!stream) return wexel::err(stream.error());
  auto playing = (*stream)->play();
  if (!playing) return wexel::err(playing.error());

  std::lock_guard lock(state.lock);
  state.session.reset();  // stops the capture it replaces
  state.session = MicCaptureSession{std::move(*stream), std::move(buffer)};
  return wexel::OrderedJson(nullptr);
}

wexel::Result<wexel::Bytes> stop_mic_capture(MicCaptureState& state, std::optional<bool> debug,
                                             const ResolveLogDir& log_dir) {
  std::optional<MicCaptureSession> session;
  {
    std::lock_guard lock(state.lock);
    // Taken out under the lock and torn down outside it; a second stop then finds no session and
    // gets kNotRecording.
    session.swap(state.session);
  }
  if (!session) return wexel::err(std::string(kNotRecording));
  session->stream.reset();  // no callback runs after this
  // Keeps the buffer alive past the session, whose reset would otherwise drop this reference to
  // the samples.
  const auto buffer = std::move(session->buffer);
  session.reset();

  std::lock_guard lock(buffer->lock);
  if (buffer->broken) return wexel::err(std::string(kPoisonedLock));
  const MicCaptureBuffer& data = buffer->data;
  // No first capture time means that no input buffer was recorded.
  if (!data.first_capture_ms) return wexel::err(std::string(kNoMic));
  const double start_ms = capture_start_time_ms(data);
  if (debug.value_or(false)) write_calibration_wav(log_dir(), data.mono_samples, data.sample_rate);
  return encode_capture_reply(start_ms, data.sample_rate, data.mono_samples);
}

}  // namespace orvik_lib::mic_capture
