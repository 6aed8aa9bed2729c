// An in-memory audio host: one configurable input device whose stream delivers the
// buffers that a test hands it, on the calling thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_device/audio_host.h"

namespace quillan_test {

// Stands in for the real audio system, so that capture code can be tested without a sound server.
// A test sets the answers, lets the code under test build a stream, and then pushes samples
// through the callbacks kept in that stream's record. The record is shared between the host and
// the stream, so it outlives the stream and still shows that it was dropped. Nothing here starts a
// thread or takes a lock.
class FakeAudioHost final : public orvik_lib::audio_device::AudioHost {
 public:
  using AudioHost = orvik_lib::audio_device::AudioHost;
  using InputDevice = orvik_lib::audio_device::InputDevice;
  using StreamConfig = orvik_lib::audio_device::StreamConfig;
  using LatencyTerms = orvik_lib::audio_device::LatencyTerms;
  using InputBufferTime = orvik_lib::audio_device::InputBufferTime;

  // What the host answers (tests change these freely).
  std::optional<std::string> unreachable;  // the audio system's error text
  // Setting this to nullopt means the audio system answers but has no microphone, which is a
  // different case from unreachable.
  std::optional<InputDevice> input =
      InputDevice{"mic", "Fake Microphone", std::nullopt, std::nullopt};
  std::optional<LatencyTerms> input_terms;
  wexel::Result<StreamConfig> config =
      StreamConfig{2, 48000, orvik_lib::audio_device::SampleFormat::F32};
  std::optional<std::string> build_error;
  // Copied into each stream when it is built, so a later change affects only streams built after
  // it.
  std::optional<std::string> play_error;
  std::optional<LatencyTerms> output_terms;
  std::optional<double> own_buffer_ms;
  std::optional<std::string> output_name;

  // Streams built so far; a stream's entry turns false when it is dropped.
  struct StreamRecord {
    orvik_lib::audio_device::InputDataFn on_data;
    orvik_lib::audio_device::InputErrorFn on_error;
    bool alive = true;
  };
  std::vector<std::shared_ptr<StreamRecord>> streams;

  // Delivers one input buffer to the latest stream that is still alive.
  void deliver(const void* samples, std::size_t sample_count, const InputBufferTime& time = {}) {
    // Searches from the newest record back. With no live stream the buffer is dropped silently, so
    // a test that expects data should also check what was recorded.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
      if ((*it)->alive) {
        (*it)->on_data(samples, sample_count, time);
        return;
      }
    }
  }
  void deliver(const std::vector<float>& samples, const InputBufferTime& time = {}) {
    // The size counts samples over all channels, not frames.
    deliver(samples.data(), samples.size(), time);
  }
  std::size_t alive_streams() const {
    std::size_t n = 0;
    for (const auto& s : streams) n += s->alive ? 1 : 0;
    return n;
  }

  wexel::Result<std::optional<InputDevice>> default_input() override {
    // This error wins over input, so a device left configured is not reported while the host is
    // unreachable.
    if (unreachable) return wexel::err(*unreachable);
    return input;
  }
  std::optional<LatencyTerms> input_latency_terms(const InputDevice&) override {
    return input_terms;
  }
  wexel::Result<StreamConfig> default_input_config(const InputDevice&) override { return config; }
  wexel::Result<std::unique_ptr<orvik_lib::audio_device::InputStream>> build_input_stream(
      const InputDevice&, const StreamConfig&, orvik_lib::audio_device::InputDataFn on_data,
      orvik_lib::audio_device::InputErrorFn on_error) override {
    // Fails before a record is made, so a refused build leaves streams unchanged.
    if (build_error) return wexel::err(*build_error);
    auto record = std::make_shared<StreamRecord>();
    record->on_data = std::move(on_data);
    record->on_error = std::move(on_error);
    // The record counts as alive from here on, even if play() fails later, until the owner drops
    // the stream. A test can thus see whether a failed start let go of its stream.
    streams.push_back(record);
    return std::unique_ptr<orvik_lib::audio_device::InputStream>(
        std::make_unique<Stream>(record, play_error));
  }
  std::optional<LatencyTerms> output_latency_terms() override { return output_terms; }
  std::optional<double> own_playback_buffer_ms() override { return own_buffer_ms; }
  wexel::Result<std::vector<orvik_lib::audio_device::OwnPlayback>> own_playbacks() override {
    return std::vector<orvik_lib::audio_device::OwnPlayback>();
  }
  wexel::Result<std::unique_ptr<orvik_lib::audio_device::InputStream>> record_own_playback(
      const orvik_lib::audio_device::OwnPlayback&, std::uint32_t,
      orvik_lib::audio_device::InputDataFn, orvik_lib::audio_device::InputErrorFn) override {
    return wexel::err(std::string("no playback"));
  }
  std::optional<std::string> default_output_name() override { return output_name; }

 private:
  class Stream final : public orvik_lib::audio_device::InputStream {
   public:
    Stream(std::shared_ptr<StreamRecord> record, std::optional<std::string> play_error)
        : record_(std::move(record)), play_error_(std::move(play_error)) {}
    // The record stays in streams, so the callbacks have to be cleared here. Otherwise whatever
    // they captured would live as long as the host.
    ~Stream() override {
      record_->alive = false;
      record_->on_data = nullptr;  // the stream lets go of the callbacks
      record_->on_error = nullptr;
    }
    wexel::Status play() override {
      if (play_error_) return wexel::err(*play_error_);
      return {};
    }

   private:
    std::shared_ptr<StreamRecord> record_;
    std::optional<std::string> play_error_;
  };
};

}  // namespace quillan_test
