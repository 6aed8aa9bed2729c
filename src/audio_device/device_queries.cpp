// Bodies of the device query commands over an audio host.
#include "audio_device/commands.h"
#include "audio_device/latency.h"

namespace orvik_lib::audio_device {

wexel::Result<wexel::OrderedJson> has_audio_input(AudioHost& host) {
  auto device = host.default_input();
  // A host error and a missing microphone both answer false, so the reply itself is never an
  // error.
  return wexel::OrderedJson(device.ok() && device->has_value());
}

wexel::Result<wexel::OrderedJson> audio_output_latency_ms(AudioHost& host) {
  return wexel::OrderedJson(
      playback_latency_ms(host.output_latency_terms(), host.own_playback_buffer_ms()));
}

std::optional<std::string> read_default_output(AudioHost& host) {
  return host.default_output_name();
}

wexel::Result<wexel::OrderedJson> default_audio_output_name(wexel::Runtime& runtime,
                                                            std::shared_ptr<AudioHost> host,
                                                            wexel::Clock::duration limit) {
  // The job holds its own share of the host, which therefore stays alive even if the wait below
  // gives up first.
  auto job = runtime.spawn_blocking([host] { return read_default_output(*host); });
  try {
    auto name = wexel::wait_with_timeout(job, limit);
    // The first test is on the wait's result, the second on the host's name; failing either falls
    // through to null.
    if (name && *name) return wexel::OrderedJson(**name);
  } catch (...) {
    // A failed job answers like a missing name.
  }
  return wexel::OrderedJson(nullptr);
}

}  // namespace orvik_lib::audio_device
