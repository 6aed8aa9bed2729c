// A sound system with nothing in it: no microphone, no output, no playback of this program.
// Test hosts derive from it and answer only the questions their test asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_device/audio_host.h"

namespace quillan_test {

// Absence is told in two ways: questions that may have no answer succeed with an empty value,
// while requests that need a device fail with an error. A test host that names a device in
// default_input must also override default_input_config and build_input_stream, or opening that
// device still fails.
class SilentHost : public orvik_lib::audio_device::AudioHost {
 public:
  using InputDevice = orvik_lib::audio_device::InputDevice;
  using InputStream = orvik_lib::audio_device::InputStream;
  using LatencyTerms = orvik_lib::audio_device::LatencyTerms;
  using OwnPlayback = orvik_lib::audio_device::OwnPlayback;
  using StreamConfig = orvik_lib::audio_device::StreamConfig;

  // Success with an empty optional: having no microphone is an answer here, not an error.
  wexel::Result<std::optional<InputDevice>> default_input() override {
    return std::optional<InputDevice>();
  }
  std::optional<LatencyTerms> input_latency_terms(const InputDevice&) override {
    return std::nullopt;
  }
  wexel::Result<StreamConfig> default_input_config(const InputDevice&) override {
    return wexel::err("none");
  }
  wexel::Result<std::unique_ptr<InputStream>> build_input_stream(
      const InputDevice&, const StreamConfig&, orvik_lib::audio_device::InputDataFn,
      orvik_lib::audio_device::InputErrorFn) override {
    return wexel::err("none");
  }
  std::optional<LatencyTerms> output_latency_terms() override { return std::nullopt; }
  std::optional<double> own_playback_buffer_ms() override { return std::nullopt; }
  // An empty list rather than an error keeps "nothing is playing" apart from a query that failed.
  wexel::Result<std::vector<OwnPlayback>> own_playbacks() override {
    return std::vector<OwnPlayback>();
  }
  wexel::Result<std::unique_ptr<InputStream>> record_own_playback(
      const OwnPlayback&, std::uint32_t, orvik_lib::audio_device::InputDataFn,
      orvik_lib::audio_device::InputErrorFn) override {
    // The text differs from the "none" of the microphone calls, which tells the two failures
    // apart.
    return wexel::err(std::string("no playback"));
  }
  std::optional<std::string> default_output_name() override { return std::nullopt; }
};

}  // namespace quillan_test
