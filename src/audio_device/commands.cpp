#include "audio_device/commands.h"

namespace orvik_lib::audio_device {

namespace {
constexpr const char* kUnavailable = "audio devices are not available in this build";
}

wexel::Result<wexel::OrderedJson> audio_clock_now() { return wexel::err(kUnavailable); }
wexel::Result<wexel::OrderedJson> has_audio_input() { return wexel::err(kUnavailable); }
wexel::Result<wexel::OrderedJson> audio_output_latency_ms() { return wexel::err(kUnavailable); }
wexel::Result<wexel::OrderedJson> default_audio_output_name(const wexel::AppHandle&) {
  return wexel::err(kUnavailable);
}
wexel::Result<wexel::OrderedJson> open_microphone_settings() { return wexel::err(kUnavailable); }

}  // namespace orvik_lib::audio_device
