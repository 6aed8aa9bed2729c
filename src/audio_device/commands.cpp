#include "audio_device/commands.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "audio_device/audio_clock.h"
#include "audio_device/own_output_listener.h"
#include "audio_device/settings_launcher.h"
#include "platform/pulse/pulse_audio_host.h"

namespace orvik_lib::audio_device {

namespace {
// Longest wait for the output name; the host's own queries are bounded below this.
constexpr auto kOutputNameLimit = std::chrono::seconds(5);
// The page asks for the onsets four times a second while a beat clock runs: this long
// without a call, play has ended and the recordings stop.
constexpr auto kListenerIdle = std::chrono::milliseconds(2000);
constexpr auto kIdleCheck = std::chrono::milliseconds(500);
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

wexel::Result<wexel::OrderedJson> audio_output_onsets(const wexel::AppHandle& app) {
  // Kept for the whole run (never destroyed, as the idle watch may outlive the call).
  static auto* const listener = new OwnOutputListener(platform_pulse::shared_pulse_audio_host());
  static std::atomic<bool> watching{false};
  auto reply = audio_output_onsets(*listener);
  if (!watching.exchange(true)) {
    app.runtime().spawn_thread("own-output-idle", [] {
      while (!listener->stop_when_idle(kListenerIdle)) std::this_thread::sleep_for(kIdleCheck);
      watching = false;
    });
  }
  return reply;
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
  // The monotonic clock as the reply leaves: the page sets its own clock against it.
  reply["now"] = monotonic_ms(MonotonicClock::now());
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

wexel::Result<wexel::OrderedJson> restart_page_for_sound(const wexel::AppHandle& app) {
  if (auto restarted = app.restart_page("soundOutput"); !restarted)
    return wexel::err(restarted.error());
  return wexel::OrderedJson(nullptr);
}

}  // namespace orvik_lib::audio_device
