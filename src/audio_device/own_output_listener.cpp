#include "audio_device/own_output_listener.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "audio_device/audio_clock.h"

namespace orvik_lib::audio_device {

namespace {
// How long the arrivals that place the recording on the clock are kept.
constexpr std::int64_t kArrivalSpanNs = 3'000'000'000;
}  // namespace

// What the recording's callbacks share with the listener (they run on the audio thread).
// The recording is placed on the monotonic clock by when its buffers arrive: the server
// hands over each buffer as soon as it has played it into the device, or later when busy,
// so the earliest arrival against the samples counted so far places every sample.
struct OwnOutputListener::Heard {
  explicit Heard(double rate) : rate_hz(rate), finder(rate) {}

  void take(const float* samples, std::size_t count) {
    const std::int64_t now = monotonic_now_ns();
    std::lock_guard held(lock);
    finder.feed(samples, count);
    arrivals.push_back({now, now - sample_ns(finder.fed())});
    while (!arrivals.empty() && arrivals.front().at < now - kArrivalSpanNs) arrivals.pop_front();
  }
  std::int64_t sample_ns(std::int64_t position) const {
    return static_cast<std::int64_t>(static_cast<double>(position) * 1e9 / rate_hz);
  }

  struct Arrival {
    std::int64_t at;
    std::int64_t first_sample;  // when the recording's first sample was played, by this arrival
  };
  const double rate_hz;
  std::mutex lock;
  OnsetFinder finder;
  std::deque<Arrival> arrivals;
  bool ended = false;
};

OwnOutputListener::OwnOutputListener(std::shared_ptr<AudioHost> host) : host_(std::move(host)) {}

OwnOutputListener::~OwnOutputListener() {
  std::lock_guard lock(lock_);
  stream_.reset();
}

std::vector<double> OwnOutputListener::heard_onsets_wall_ms() {
  std::lock_guard lock(lock_);
  const auto newest = host_->newest_own_playback();
  const bool ended = heard_ && [&] {
    std::lock_guard held(heard_->lock);
    return heard_->ended;
  }();
  if (newest != recorded_ || ended || !stream_) {
    stream_.reset();
    heard_.reset();
    recorded_ = newest;
    if (!newest) return {};
    auto heard = std::make_shared<Heard>(kRecordingRate);
    auto recording = host_->record_own_playback(
        *newest, kRecordingRate,
        [heard](const void* samples, std::size_t count, const InputBufferTime&) {
          heard->take(static_cast<const float*>(samples), count);
        },
        [heard](std::string_view) {
          std::lock_guard held(heard->lock);
          heard->ended = true;
        });
    if (!recording) return {};
    stream_ = std::move(recording->stream);
    heard_ = std::move(heard);
    delay_ms_ = recording->device_delay_ms;
  }
  std::vector<std::int64_t> onsets;
  std::int64_t first_sample = 0;
  {
    std::lock_guard held(heard_->lock);
    if (heard_->arrivals.empty()) return {};
    onsets = heard_->finder.onsets();
    first_sample = std::min_element(
                       heard_->arrivals.begin(), heard_->arrivals.end(),
                       [](const auto& a, const auto& b) { return a.first_sample < b.first_sample; })
                       ->first_sample;
  }
  const double wall_now = wall_clock_ms();
  const std::int64_t mono_now = monotonic_now_ns();
  std::vector<double> out;
  out.reserve(onsets.size());
  for (const auto onset : onsets) {
    const std::int64_t played = first_sample + heard_->sample_ns(onset);
    out.push_back(wall_now - static_cast<double>(mono_now - played) / 1e6 + delay_ms_);
  }
  return out;
}

}  // namespace orvik_lib::audio_device
