#include "audio_device/own_output_listener.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <utility>

#include "audio_device/output_onsets.h"
#include "wexel/text.h"

namespace orvik_lib::audio_device {

namespace {

// The log line when the program's own playback cannot be heard; {} is the cause.
constexpr std::string_view kNotHeardLog =
    "audio output timing: the program's own playback cannot be heard ({}); taps are timed by "
    "the web view's audio clock alone";

// How many buffers' timing places an onset (about three seconds of 10 ms buffers): the
// earliest of them, as no buffer's timing is early and most are late under load.
constexpr std::size_t kPlacementsKept = 300;
// How long the arrivals that place a recording without timing of its own are kept.
constexpr std::int64_t kArrivalSpanNs = 3'000'000'000;
// How much earlier than it was played a buffer's timing may say it is heard (the arrivals'
// own rounding), and how much later at most (no sink holds more).
constexpr std::int64_t kTimingSlackNs = 2'000'000;
constexpr std::int64_t kLongestSinkLatencyNs = 5'000'000'000;
// How long a new recording's timing may take to settle before its onsets are placed by their
// arrivals instead.
constexpr double kSettleSeconds = 1.5;
// How many onsets are kept per stream.
constexpr std::size_t kOnsetsKept = OnsetFinder::kKept;

}  // namespace

// What a recording's callbacks share with the listener (they run on the audio thread).
// Each onset is placed by the timing the server gives the buffers around it: when their first
// samples are heard, the latency of the sink at that buffer included, so the swing of a
// device buffer's fill does not move it. That timing is never early, and late by however long
// the server took to answer: on a busy machine most answers are late by milliseconds, so the
// earliest of the last few seconds places the onsets (timing earlier than the buffers were
// played into the sink is the server's before it settled, and places nothing). A recording
// without such timing is placed by when its buffers arrive: the server hands each over as soon
// as it was played into the sink, or later when busy, so the earliest arrival against the
// samples counted places every sample.
struct OwnOutputListener::Heard {
  Heard(double rate, double gain) : rate_hz(rate), finder(rate) { finder.set_gain(gain); }

  void take(const float* samples, std::size_t count, const InputBufferTime& time) {
    const std::int64_t now = monotonic_now_ns();
    std::lock_guard held(lock);
    const std::int64_t first = finder.fed();
    finder.feed(samples, count);
    arrivals.push_back({now, now - sample_ns(finder.fed())});
    while (!arrivals.empty() && arrivals.front().at < now - kArrivalSpanNs) arrivals.pop_front();
    if (time.stamp_ns) {
      timed = true;
      // A sample is heard after it was played into the sink, and not seconds later: timing
      // that says otherwise is the server's before it settled (a new recording's first
      // tenths of a second can read the sink's latency from before it ran with this
      // stream).
      const std::int64_t heard_first = *time.stamp_ns - sample_ns(first);
      const std::int64_t played_first = earliest_arrival();
      if (heard_first >= played_first - kTimingSlackNs &&
          heard_first <= played_first + kLongestSinkLatencyNs) {
        placements.push_back(heard_first);
        if (placements.size() > kPlacementsKept) placements.pop_front();
      }
    }
    place_new_onsets();
  }

  // When the recording's first sample was played into the sink, by the earliest arrival.
  std::int64_t earliest_arrival() const {
    return std::min_element(
               arrivals.begin(), arrivals.end(),
               [](const auto& a, const auto& b) { return a.first_sample < b.first_sample; })
        ->first_sample;
  }

  void place_new_onsets() {
    const std::int64_t fresh = finder.found() - placed;
    if (fresh <= 0) return;
    std::optional<std::int64_t> first_sample_heard;
    if (!placements.empty()) {
      first_sample_heard = *std::min_element(placements.begin(), placements.end());
    } else if (timed && finder.fed() < static_cast<std::int64_t>(rate_hz * kSettleSeconds)) {
      return;  // placed once the stream's timing has settled
    } else if (!arrivals.empty()) {
      first_sample_heard = earliest_arrival();
    }
    if (!first_sample_heard) return;
    placed = finder.found();
    const auto found = finder.onsets();
    const auto from =
        found.size() - std::min<std::size_t>(found.size(), static_cast<std::size_t>(fresh));
    for (auto i = from; i < found.size(); ++i) {
      onsets.push_back(monotonic_time(*first_sample_heard + sample_ns(found[i])));
      if (onsets.size() > kOnsetsKept) onsets.pop_front();
    }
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
  std::deque<std::int64_t> placements;  // per buffer: when the recording's first sample is heard
  std::deque<Arrival> arrivals;
  bool timed = false;       // the stream tells when its buffers are heard
  std::int64_t placed = 0;  // onsets of the finder placed so far
  std::deque<MonotonicTime> onsets;
  bool ended = false;
};

OwnOutputListener::OwnOutputListener(std::shared_ptr<AudioHost> host, Note note,
                                     std::chrono::milliseconds retry_after)
    : host_(std::move(host)), note_(std::move(note)), retry_after_(retry_after) {
  if (!note_) {
    note_ = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
  }
}

OwnOutputListener::~OwnOutputListener() {
  std::map<std::uint32_t, Recording> recordings;
  {
    std::lock_guard lock(lock_);
    recordings.swap(recordings_);
  }
}

std::vector<HeardStream> OwnOutputListener::heard() {
  bool follow = false;
  {
    std::lock_guard lock(lock_);
    last_call_ = MonotonicClock::now();
    follow = !following_;
    following_ = true;
  }
  if (follow) {
    follow_playback();
    std::lock_guard lock(lock_);
    following_ = false;
  }
  std::vector<HeardStream> out;
  std::lock_guard lock(lock_);
  for (const auto& [index, recording] : recordings_) {
    HeardStream stream{index, recording.playback.sink_name, {}};
    std::lock_guard held(recording.heard->lock);
    stream.onsets.assign(recording.heard->onsets.begin(), recording.heard->onsets.end());
    out.push_back(std::move(stream));
  }
  return out;
}

// Only the call that set following_ runs this, so recordings_ changes nowhere else meanwhile;
// the lock is held only between the host's answers.
void OwnOutputListener::follow_playback() {
  auto playing = host_->own_playbacks();
  std::vector<Recording> stale;
  std::vector<OwnPlayback> to_start;
  const auto now = MonotonicClock::now();
  {
    std::lock_guard lock(lock_);
    const std::vector<OwnPlayback> none;
    const auto& streams = playing ? *playing : none;
    const auto find = [&](std::uint32_t index) -> const OwnPlayback* {
      for (const auto& p : streams) {
        if (p.stream == index) return &p;
      }
      return nullptr;
    };
    for (auto it = recordings_.begin(); it != recordings_.end();) {
      const auto* now_playing = find(it->first);
      bool ended = false;
      {
        std::lock_guard held(it->second.heard->lock);
        ended = it->second.heard->ended;
        if (now_playing) it->second.heard->finder.set_gain(now_playing->gain);
      }
      if (!now_playing || ended || now_playing->sink != it->second.playback.sink) {
        stale.push_back(std::move(it->second));
        it = recordings_.erase(it);
      } else {
        it->second.playback = *now_playing;
        ++it;
      }
    }
    std::erase_if(failed_, [&](const auto& entry) { return find(entry.first) == nullptr; });
    for (const auto& p : streams) {
      if (recordings_.contains(p.stream)) continue;
      const auto failed = failed_.find(p.stream);
      if (failed != failed_.end() && now - failed->second < retry_after_) continue;
      to_start.push_back(p);
    }
  }
  stale.clear();  // stops those recordings outside the lock
  if (!playing) {
    note_once(playing.error());
    return;
  }
  for (const auto& p : to_start) {
    auto heard = std::make_shared<Heard>(kRecordingRate, p.gain);
    auto stream = host_->record_own_playback(
        p, kRecordingRate,
        [heard](const void* samples, std::size_t count, const InputBufferTime& time) {
          heard->take(static_cast<const float*>(samples), count, time);
        },
        [heard](std::string_view) {
          std::lock_guard held(heard->lock);
          heard->ended = true;
        });
    if (!stream) {
      {
        std::lock_guard lock(lock_);
        failed_[p.stream] = MonotonicClock::now();
      }
      note_once(stream.error());
      continue;
    }
    std::lock_guard lock(lock_);
    failed_.erase(p.stream);
    recordings_[p.stream] = Recording{p, std::move(heard), std::move(*stream)};
  }
}

bool OwnOutputListener::stop_when_idle(std::chrono::milliseconds idle) {
  std::map<std::uint32_t, Recording> recordings;
  {
    std::lock_guard lock(lock_);
    if (following_ || MonotonicClock::now() - last_call_ < idle) return recordings_.empty();
    recordings.swap(recordings_);
    failed_.clear();
  }
  return true;  // the recordings stop here, outside the lock
}

void OwnOutputListener::note_once(std::string_view cause) {
  {
    std::lock_guard lock(lock_);
    if (noted_) return;
    noted_ = true;
  }
  note_(wexel::format_text(kNotHeardLog, {cause}));
}

}  // namespace orvik_lib::audio_device
