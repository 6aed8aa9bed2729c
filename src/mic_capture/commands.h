#pragma once

#include <optional>
#include <string>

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

}  // namespace orvik_lib::mic_capture
