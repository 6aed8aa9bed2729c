// The capture module's own texts.
#pragma once

#include <string>
#include <string_view>

namespace orvik_lib::mic_capture {

inline constexpr std::string_view kNoMic = "nomic";
inline constexpr std::string_view kNotRecording = "not recording";
inline constexpr std::string_view kNoLogDir = "no log dir";
inline constexpr std::string_view kUnsupportedSampleFormat = "unsupported sample format {}";
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kCaptureErrorLog = "mic capture error: {}";

inline constexpr std::string_view kLogTarget = "orvik_lib::mic_capture";

// `text` with its "{}" replaced by `value`.
inline std::string fill(std::string_view text, std::string_view value) {
  // Only the first "{}" is replaced, and a text without one comes back unchanged. Filling "mic
  // capture error: {}" with "lost" gives "mic capture error: lost"; a "{}" inside the value is
  // kept as it is, since there is no second search.
  std::string out(text);
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace orvik_lib::mic_capture
