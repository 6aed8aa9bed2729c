// The own-output listener's states on an in-memory host: streams that appear, end, fail to
// start and move; where the onsets are placed; what the command answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "audio_device/audio_clock.h"
#include "audio_device/audio_host.h"
#include "audio_device/commands.h"
#include "audio_device/own_output_listener.h"
#include "audio_device/silent_host.h"

namespace ad = orvik_lib::audio_device;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kRate = ad::OwnOutputListener::kRecordingRate;

// A host that plays what the test says and hands each recording's callbacks to the test.
class FakeOwnHost final : public quillan_test::SilentHost {
 public:
  struct Recording {
    ad::OwnPlayback playback;
    ad::InputDataFn on_data;
    ad::InputErrorFn on_error;
    bool stopped = false;
  };

  std::vector<ad::OwnPlayback> playing;
  std::optional<std::string> unreachable;
  std::map<std::uint32_t, std::string> refuse;  // stream -> why its recording cannot start
  std::vector<std::shared_ptr<Recording>> recordings;
  // While set, a recording's start waits until `release` is called.
  bool hold_starts = false;

  void release() {
    std::lock_guard held(lock_);
    hold_starts = false;
    released_.notify_all();
  }
  bool wait_for_start_held(std::chrono::seconds limit) {
    std::unique_lock held(lock_);
    return started_.wait_for(held, limit, [&] { return start_waiting_; });
  }
  // The live recording of `stream`, if any.
  std::shared_ptr<Recording> recording_of(std::uint32_t stream) const {
    for (auto it = recordings.rbegin(); it != recordings.rend(); ++it) {
      if ((*it)->playback.stream == stream && !(*it)->stopped) return *it;
    }
    return nullptr;
  }
  std::size_t starts_of(std::uint32_t stream) const {
    std::size_t n = 0;
    for (const auto& r : recordings) n += r->playback.stream == stream ? 1 : 0;
    return n;
  }

  wexel::Result<std::vector<ad::OwnPlayback>> own_playbacks() override {
    if (unreachable) return wexel::err(*unreachable);
    return playing;
  }
  wexel::Result<std::unique_ptr<ad::InputStream>> record_own_playback(
      const ad::OwnPlayback& playback, std::uint32_t rate_hz, ad::InputDataFn on_data,
      ad::InputErrorFn on_error) override {
    EXPECT_EQ(rate_hz, kRate);
    {
      std::unique_lock held(lock_);
      start_waiting_ = hold_starts;
      started_.notify_all();
      released_.wait(held, [&] { return !hold_starts; });
      start_waiting_ = false;
    }
    auto record = std::make_shared<Recording>(Recording{playback, on_data, on_error});
    recordings.push_back(record);
    if (const auto why = refuse.find(playback.stream); why != refuse.end()) {
      return wexel::err(why->second);
    }
    return std::unique_ptr<ad::InputStream>(std::make_unique<Stream>(record));
  }

 private:
  class Stream final : public ad::InputStream {
   public:
    explicit Stream(std::shared_ptr<Recording> record) : record_(std::move(record)) {}
    ~Stream() override { record_->stopped = true; }
    wexel::Status play() override { return {}; }

   private:
    std::shared_ptr<Recording> record_;
  };

  std::mutex lock_;
  std::condition_variable released_;
  std::condition_variable started_;
  bool start_waiting_ = false;
};

ad::OwnPlayback playback(std::uint32_t stream, std::uint32_t sink = 1, double gain = 1.0) {
  return ad::OwnPlayback{stream, sink, "sink" + std::to_string(sink), gain};
}

// Plays `seconds` of a recording in 10 ms buffers into `recording`: clicks at each of
// `clicks` (s from its start) at `level`, the steady -120 dB output between them. Each
// buffer's first sample is heard at `heard_at(start of the buffer in s)` (monotonic ns).
template <class HeardAt>
void play_into(FakeOwnHost::Recording& recording, double seconds, const std::vector<double>& clicks,
               float level, HeardAt heard_at) {
  const std::size_t buffer = kRate / 100;
  const auto total = static_cast<std::size_t>(seconds * kRate);
  for (std::size_t first = 0; first < total; first += buffer) {
    std::vector<float> samples(buffer, 1e-6F * level);
    for (std::size_t i = 0; i < buffer; ++i) {
      for (const double at : clicks) {
        const auto k = static_cast<double>(first + i) - at * kRate;
        if (k >= 0 && k < 480) {
          samples[i] = level * std::sin(static_cast<float>(k) * 0.05F) *
                       std::exp(-static_cast<float>(k) / 200.0F);
        }
      }
    }
    const double start = static_cast<double>(first) / kRate;
    recording.on_data(samples.data(), samples.size(),
                      ad::InputBufferTime{heard_at(start), static_cast<std::int64_t>(buffer)});
  }
}

const ad::HeardStream* stream_of(const std::vector<ad::HeardStream>& heard, std::uint32_t index) {
  for (const auto& s : heard) {
    if (s.stream == index) return &s;
  }
  return nullptr;
}

std::vector<double> onsets_ms(const ad::HeardStream& s) {
  std::vector<double> out;
  for (const auto at : s.onsets) out.push_back(ad::monotonic_ms(at));
  return out;
}

// A test's recordings are heard from 100 ms after it starts (the fake hands every buffer over
// at once, as it is played into the sink), then steadily.
std::int64_t heard_from = 0;
double heard_from_ms() { return static_cast<double>(heard_from) / 1e6; }
void start_hearing() { heard_from = ad::monotonic_now_ns() + 100'000'000; }
std::int64_t steady(double start) { return heard_from + static_cast<std::int64_t>(start * 1e9); }

}  // namespace

TEST(OwnOutputListener, HearsEachStreamAndFollowsItThroughItsStates) {
  start_hearing();
  auto host = std::make_shared<FakeOwnHost>();
  std::vector<std::string> log;
  ad::OwnOutputListener listener(host, [&](std::string_view line) { log.emplace_back(line); });
  EXPECT_TRUE(listener.heard().empty()) << "nothing plays";

  // The beat stream: its clicks are heard apart from anything else.
  host->playing = {playback(7)};
  ASSERT_EQ(listener.heard().size(), 1u);
  play_into(*host->recording_of(7), 1.0, {0.1, 0.6}, 0.5F, steady);
  // A newer stream (a game's hit sounds) plays 40 ms after each beat: both are heard apart.
  host->playing = {playback(7), playback(9)};
  auto heard = listener.heard();
  ASSERT_EQ(heard.size(), 2u);
  play_into(*host->recording_of(9), 1.0, {0.14, 0.64}, 0.3F, steady);
  heard = listener.heard();
  ASSERT_EQ(heard.size(), 2u);
  const auto beats = onsets_ms(*stream_of(heard, 7));
  const auto hits = onsets_ms(*stream_of(heard, 9));
  ASSERT_EQ(beats.size(), 2u);
  ASSERT_EQ(hits.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(beats[k], heard_from_ms() + 100.0 + 500.0 * static_cast<double>(k), 0.1);
    EXPECT_NEAR(hits[k], beats[k] + 40.0, 0.1);
  }
  EXPECT_EQ(stream_of(heard, 7)->sink, "sink1");

  // The hit stream ends: let go of; the beat stream keeps what it heard.
  host->playing = {playback(7)};
  heard = listener.heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(onsets_ms(heard[0]), beats);
  EXPECT_EQ(host->recording_of(9), nullptr) << "its recording was stopped";

  // The beat stream moves to another sink: heard there afresh.
  host->playing = {playback(7, 2)};
  heard = listener.heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].sink, "sink2");
  EXPECT_TRUE(heard[0].onsets.empty());
  ASSERT_NE(host->recording_of(7), nullptr);
  EXPECT_EQ(host->recording_of(7)->playback.sink, 2u);
  EXPECT_EQ(host->starts_of(7), 2u);

  // Its recording ends by itself (the server let it go) while the stream plays on: recorded
  // again at the next call.
  host->recording_of(7)->on_error("stream killed");
  (void)listener.heard();
  EXPECT_EQ(host->starts_of(7), 3u);
  EXPECT_TRUE(log.empty()) << log.front();
}

TEST(OwnOutputListener, AFailedStartIsNotRetriedOnEveryCallAndIsLoggedOnce) {
  auto host = std::make_shared<FakeOwnHost>();
  std::vector<std::string> log;
  ad::OwnOutputListener listener(
      host, [&](std::string_view line) { log.emplace_back(line); }, 1h);
  host->playing = {playback(3), playback(4)};
  host->refuse = {{3, "no monitor"}, {4, "no monitor"}};
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(listener.heard().empty());
  EXPECT_EQ(host->starts_of(3), 1u);
  EXPECT_EQ(host->starts_of(4), 1u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no monitor"), std::string::npos) << log[0];

  // Another sound server that cannot be asked: logged no more.
  host->unreachable = "Connection refused";
  EXPECT_TRUE(listener.heard().empty());
  EXPECT_EQ(log.size(), 1u);

  // With no pause before retrying, the next call tries again, and a stream that ended is
  // forgotten.
  auto eager_host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener eager(
      eager_host, [](std::string_view) {}, 0ms);
  eager_host->playing = {playback(3)};
  eager_host->refuse = {{3, "busy"}};
  (void)eager.heard();
  eager_host->refuse.clear();
  EXPECT_EQ(eager.heard().size(), 1u);
  EXPECT_EQ(eager_host->starts_of(3), 2u);
}

TEST(OwnOutputListener, ACallWhileAStartHangsAnswersAtOnce) {
  start_hearing();
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(1)};
  (void)listener.heard();
  play_into(*host->recording_of(1), 0.5, {0.1}, 0.5F, steady);

  host->playing = {playback(1), playback(2)};
  host->hold_starts = true;
  auto first = std::async(std::launch::async, [&] { return listener.heard(); });
  ASSERT_TRUE(host->wait_for_start_held(30s));
  auto second = std::async(std::launch::async, [&] { return listener.heard(); });
  const bool answered = second.wait_for(30s) == std::future_status::ready;
  host->release();
  ASSERT_TRUE(answered) << "the second call waited for the hanging start";
  const auto heard = second.get();
  ASSERT_EQ(heard.size(), 1u) << "what was heard so far";
  EXPECT_EQ(heard[0].onsets.size(), 1u);
  EXPECT_EQ(first.get().size(), 2u);
}

// A sound card's buffer runs ahead of the speaker by a fill that swings: the server hands
// over what it wrote into the buffer at once, but each buffer's timing says when it is heard.
// The onsets follow that timing, not the arrivals, and one buffer's odd timing moves nothing.
TEST(OwnOutputListener, PlacesOnsetsByWhenEachBufferIsHeard) {
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(5)};
  (void)listener.heard();
  const std::int64_t now = ad::monotonic_now_ns();
  // Heard 150 ms from now (a full buffer), whatever swing the arrivals had; buffer 37 is
  // stamped 30 ms off.
  const auto heard_at = [&](double start) {
    const auto buffer = static_cast<int>(std::lround(start * 100));
    return now + static_cast<std::int64_t>((0.150 + start) * 1e9) + (buffer == 37 ? 30'000'000 : 0);
  };
  play_into(*host->recording_of(5), 1.2, {0.2, 0.35, 1.0}, 0.5F, heard_at);
  const auto heard = listener.heard();
  ASSERT_EQ(heard.size(), 1u);
  const auto onsets = onsets_ms(heard[0]);
  ASSERT_EQ(onsets.size(), 3u);
  const double start_ms = static_cast<double>(now) / 1e6 + 150.0;
  EXPECT_NEAR(onsets[0], start_ms + 200.0, 0.1);
  EXPECT_NEAR(onsets[1], start_ms + 350.0, 0.1);
  EXPECT_NEAR(onsets[2], start_ms + 1000.0, 0.1);
}

// On a busy machine the server's timing can run off by several milliseconds for most of a
// second and come back; an onset heard meanwhile stays where the stream's timing has been.
TEST(OwnOutputListener, AStretchOfOddTimingDoesNotMoveTheOnsets) {
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(5)};
  (void)listener.heard();
  const std::int64_t now = ad::monotonic_now_ns();
  const auto heard_at = [&](double start) {
    const bool odd = start >= 1.995 && start < 2.795;  // 80 buffers read 12 ms late
    return now + static_cast<std::int64_t>((0.150 + start) * 1e9) + (odd ? 12'000'000 : 0);
  };
  play_into(*host->recording_of(5), 3.0, {0.5, 2.75}, 0.5F, heard_at);
  const auto onsets = onsets_ms(listener.heard()[0]);
  ASSERT_EQ(onsets.size(), 2u);
  const double start_ms = static_cast<double>(now) / 1e6 + 150.0;
  EXPECT_NEAR(onsets[0], start_ms + 500.0, 0.1);
  EXPECT_NEAR(onsets[1], start_ms + 2750.0, 0.1);
}

// On a busy machine the server stamps most of its timing answers 1 to 9 ms after the moment
// they tell of, and never before it: the onsets are placed by the answers that came at once.
TEST(OwnOutputListener, TimingStampedLateByABusyServerDoesNotMoveTheOnsets) {
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(5)};
  (void)listener.heard();
  const std::int64_t now = ad::monotonic_now_ns();
  const auto heard_at = [&](double start) {
    const auto buffer = static_cast<int>(std::lround(start * 100));
    const int late_ms = buffer % 10 == 0 ? 0 : 1 + buffer * 7 % 9;
    return now + static_cast<std::int64_t>((0.150 + start) * 1e9) + late_ms * 1'000'000;
  };
  play_into(*host->recording_of(5), 2.0, {0.3, 1.6}, 0.5F, heard_at);
  const auto onsets = onsets_ms(listener.heard()[0]);
  ASSERT_EQ(onsets.size(), 2u);
  const double start_ms = static_cast<double>(now) / 1e6 + 150.0;
  EXPECT_NEAR(onsets[0], start_ms + 300.0, 0.1);
  EXPECT_NEAR(onsets[1], start_ms + 1600.0, 0.1);
}

// A stream the server plays at 5 % (-78 dB) is recorded that much quieter; its clicks are
// heard, and a volume changed while it plays is followed at the next call.
TEST(OwnOutputListener, HearsAStreamTurnedDownOnTheServer) {
  start_hearing();
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  const double quiet = 0.05 * 0.05 * 0.05;
  host->playing = {playback(2, 1, quiet)};
  (void)listener.heard();
  play_into(*host->recording_of(2), 1.0, {0.1, 0.6}, static_cast<float>(0.5 * quiet), steady);
  EXPECT_EQ(listener.heard()[0].onsets.size(), 2u);

  host->playing = {playback(2, 1, quiet / 10)};
  (void)listener.heard();
  play_into(*host->recording_of(2), 1.0, {0.3}, static_cast<float>(0.5 * quiet / 10),
            [](double start) { return steady(1.0 + start); });
  EXPECT_EQ(listener.heard()[0].onsets.size(), 3u);
}

TEST(OwnOutputListener, TheCommandAnswersEachStreamWithItsOnsetsOnTheMonotonicClock) {
  start_hearing();
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  const double before = ad::monotonic_ms(ad::MonotonicClock::now());
  auto empty = *ad::audio_output_onsets(listener);
  const double now = empty["now"].get<double>();
  EXPECT_GE(now, before) << "ms on the monotonic clock as the reply leaves";
  EXPECT_LE(now, ad::monotonic_ms(ad::MonotonicClock::now()));
  empty.erase("now");
  EXPECT_EQ(empty, wexel::OrderedJson::parse(R"({"streams":[]})"));
  host->playing = {playback(7, 1), playback(9, 2)};
  (void)listener.heard();
  play_into(*host->recording_of(9), 0.5, {0.25}, 0.5F, steady);
  auto reply = *ad::audio_output_onsets(listener);
  ASSERT_EQ(reply["streams"].size(), 2u) << reply.dump();
  const double onset = reply["streams"][1]["onsets"][0].get<double>();
  EXPECT_NEAR(onset, heard_from_ms() + 250.0, 0.1) << "ms on the monotonic clock";
  reply["streams"][1]["onsets"][0] = 0;
  reply.erase("now");
  EXPECT_EQ(reply, wexel::OrderedJson::parse(R"({"streams":[
      {"stream": 7, "sink": "sink1", "onsets": []},
      {"stream": 9, "sink": "sink2", "onsets": [0]}]})"))
      << reply.dump();
}

// The page asks only while a beat clock runs: once it stops asking, nothing stays recorded.
TEST(OwnOutputListener, StopsRecordingWhenNoLongerAsked) {
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(1), playback(2)};
  ASSERT_EQ(listener.heard().size(), 2u);
  EXPECT_FALSE(listener.stop_when_idle(1h)) << "asked just now";
  EXPECT_NE(host->recording_of(1), nullptr);
  EXPECT_TRUE(listener.stop_when_idle(0ms));
  EXPECT_EQ(host->recording_of(1), nullptr);
  EXPECT_EQ(host->recording_of(2), nullptr);
  EXPECT_EQ(listener.heard().size(), 2u) << "asked again: recorded again";
}

// A new recording's first buffers can carry the server's timing from before the sink ran
// with it (here: heard a second before they were played into the sink): they place nothing,
// and the onsets among them are placed once the timing has settled.
TEST(OwnOutputListener, TimingFromBeforeTheStreamSettledPlacesNothing) {
  auto host = std::make_shared<FakeOwnHost>();
  ad::OwnOutputListener listener(host, [](std::string_view) {});
  host->playing = {playback(5)};
  (void)listener.heard();
  const std::int64_t now = ad::monotonic_now_ns();
  const auto heard_at = [&](double start) {
    const std::int64_t settled = now + static_cast<std::int64_t>((0.010 + start) * 1e9);
    return start < 0.3 ? settled - 1'000'000'000 : settled;
  };
  play_into(*host->recording_of(5), 0.8, {0.05, 0.6}, 0.5F, heard_at);
  const auto onsets = onsets_ms(listener.heard()[0]);
  ASSERT_EQ(onsets.size(), 2u);
  const double start_ms = static_cast<double>(now) / 1e6 + 10.0;
  EXPECT_NEAR(onsets[0], start_ms + 50.0, 0.1);
  EXPECT_NEAR(onsets[1], start_ms + 600.0, 0.1);
}
