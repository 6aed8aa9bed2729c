#include "audio_device/commands.h"

#include <chrono>

#include "audio_device/audio_clock.h"
#include "audio_device/own_output_listener.h"
#include "audio_device/settings_launcher.h"
#include "platform/pulse/pulse_audio_host.h"

namespace orvik_lib::audio_device {

namespace {
// Longest wait for the output name; the host's own queries are bounded below this.
constexpr auto kOutputNameLimit = std::chrono::seconds(5);
}  // namespace

wexel::Result<wexel::OrderedJson> audio_clock_now() { return wexel::OrderedJson(wall_clock_ms()); }

wexel::Result<wexel::OrderedJson> has_audio_input() {
  auto host = platform_pulse::shared_pulse_audio_host();
  return has_audio_input(*host);
}

wexel::Result<wexel::OrderedJson> audio_output_latency_ms() {
  auto host = platform_pulse::shared_pulse_audio_host();
  return audio_output_latency_ms(*host);
}

wexel::Result<wexel::OrderedJson> audio_output_onsets() {
  static OwnOutputListener listener(platform_pulse::shared_pulse_audio_host());
  return audio_output_onsets(listener);
}

wexel::Result<wexel::OrderedJson> audio_output_onsets(OwnOutputListener& listener) {
  auto streams = wexel::OrderedJson::array();
  for (const auto& heard : listener.heard()) {
    auto onsets = wexel::OrderedJson::array();
    for (const auto at : heard.onsets) onsets.push_back(monotonic_ms(at));
    wexel::OrderedJson stream;
    stream["stream"] = heard.stream;
    stream["sink"] = heard.sink;
    stream["onsets"] = std::move(onsets);
    streams.push_back(std::move(stream));
  }
  wexel::OrderedJson reply;
  reply["streams"] = std::move(streams);
  return reply;
}

wexel::Result<wexel::OrderedJson> default_audio_output_name(const wexel::AppHandle& app) {
  return default_audio_output_name(app.runtime(), platform_pulse::shared_pulse_audio_host(),
                                   kOutputNameLimit);
}

wexel::Result<wexel::OrderedJson> open_microphone_settings() {
  auto started = open_sound_input_settings();
  if (!started) return wexel::err(started.error());
  return wexel::OrderedJson(nullptr);
}

}  // namespace orvik_lib::audio_device
