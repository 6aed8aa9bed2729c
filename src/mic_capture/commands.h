#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "audio_device/audio_host.h"
#include "mic_capture/state.h"
#include "wexel/app.h"

namespace orvik_lib::mic_capture {

wexel::Result<wexel::OrderedJson> start_mic_capture(const wexel::AppHandle& app,
                                                    MicCaptureState& state);
// Replies with raw bytes: start time, sample rate (f64 LE each), then f32 LE samples.
wexel::Result<wexel::Bytes> stop_mic_capture(const wexel::AppHandle& app, MicCaptureState& state,
                                             std::optional<bool> debug);
wexel::Result<wexel::OrderedJson> write_calibration_debug(const wexel::AppHandle& app,
                                                          const std::string& contents);

// The same over a given audio host, and with the log directory resolved on demand.
wexel::Result<wexel::OrderedJson> start_mic_capture(audio_device::AudioHost& host,
                                                    MicCaptureState& state);
using ResolveLogDir = std::function<wexel::Result<std::filesystem::path>()>;
wexel::Result<wexel::Bytes> stop_mic_capture(MicCaptureState& state, std::optional<bool> debug,
                                             const ResolveLogDir& log_dir);

}  // namespace orvik_lib::mic_capture
