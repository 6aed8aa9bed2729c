/*
 * Connects the application handle to the capture commands that work on an audio host and a log
 * directory, supplying the shared Pulse host and app_log_dir().
 */
#include "mic_capture/commands.h"

#include "mic_capture/calibration_files.h"
#include "platform/pulse/pulse_audio_host.h"

namespace orvik_lib::mic_capture {

wexel::Result<wexel::OrderedJson> start_mic_capture(const wexel::AppHandle&,
                                                    MicCaptureState& state) {
  auto host = platform_pulse::shared_pulse_audio_host();
  return start_mic_capture(*host, state);
}

wexel::Result<wexel::Bytes> stop_mic_capture(const wexel::AppHandle& app, MicCaptureState& state,
                                             std::optional<bool> debug) {
  // Passed as a function so that the directory is looked up only when a debug WAV is due. `app` is
  // captured by reference, so the function must be called before this returns.
  return stop_mic_capture(state, debug, [&app] { return app.app_log_dir(); });
}

wexel::Result<wexel::OrderedJson> write_calibration_debug(const wexel::AppHandle& app,
                                                          const std::string& contents) {
  return write_calibration_debug(app.app_log_dir(), contents);
}

}  // namespace orvik_lib::mic_capture
