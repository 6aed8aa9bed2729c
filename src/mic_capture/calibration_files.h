// The calibration debug files in the application's log directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mic_capture/sample_store.h"
#include "wexel/json.h"
#include "wexel/result.h"

namespace orvik_lib::mic_capture {

inline constexpr std::string_view kCalibrationWavName = "button-calibration-last.wav";
inline constexpr std::string_view kCalibrationJsonName = "button-calibration-last.json";

using LogDir = wexel::Result<std::filesystem::path>;

// The log directory as resolved, created with its missing parents (mode 0777 less the
// umask); none when it was not resolved or cannot be created.
std::optional<std::filesystem::path> calibration_log_dir(const LogDir& resolved);

// The WAV header's sample-rate field: the rate rounded half away from zero, saturated
// to [0, 2^32 - 1], 0 for NaN.
std::uint32_t wav_sample_rate_field(double sample_rate);
// A mono 32-bit float WAV file: the 44-byte header, then the samples.
wexel::Bytes encode_calibration_wav(const SampleStore& samples, double sample_rate);

// Writes "button-calibration-last.wav"; every failure is dropped.
void write_calibration_wav(const LogDir& log_dir, const SampleStore& samples, double sample_rate);

// Writes `contents` to "button-calibration-last.json"; "no log dir", or the system's
// text of a failed write.
wexel::Result<wexel::OrderedJson> write_calibration_debug(const LogDir& log_dir,
                                                          const std::string& contents);

}  // namespace orvik_lib::mic_capture
