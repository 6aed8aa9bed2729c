// Device queries against a private PulseAudio daemon.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "audio_device/commands.h"
#include "audio_device/own_output_listener.h"
#include "peers/pulse/pulse_daemon.h"
#include "peers/pulse/pulse_player.h"
#include "platform/pulse/pulse_audio_host.h"
#include "wexel/headless.h"

namespace ad = orvik_lib::audio_device;
using namespace std::chrono_literals;
using quillan_test::PulseDaemon;
using quillan_test::PulseScript;

namespace {

std::unique_ptr<PulseDaemon> start_daemon(const std::string& script) {
  std::string error;
  auto d = PulseDaemon::start(script, &error);
  EXPECT_TRUE(d) << error;
  return d;
}

wexel::OrderedJson output_name(wexel::Runtime& runtime) {
  auto reply = ad::default_audio_output_name(
      runtime, orvik_lib::platform_pulse::make_pulse_audio_host(), 5s);
  EXPECT_TRUE(reply.ok());
  return reply.ok() ? *reply : wexel::OrderedJson("error");
}

}  // namespace

TEST(AudioDevicePulse, SpeakerAndMicrophone) {
  auto daemon = start_daemon(PulseScript::speaker_and_mic());
  ASSERT_TRUE(daemon);
  // As the dispatcher calls it: a task on the application's runtime.
  auto app = wexel::make_headless_app();
  auto name = ad::default_audio_output_name(app);
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(*name, "Test Speaker");
  EXPECT_EQ(*ad::has_audio_input(), true);
  // An idle null sink waits up to 2 s between blocks: too long to count as a latency.
  EXPECT_EQ(*ad::audio_output_latency_ms(), 0.0);
  std::string error;
  auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
  ASSERT_TRUE(player) << error;
  // The sink's latency (at most the player's own 20 ms buffer) and what the system holds of
  // the player's stream, which is this program's (the same 20 ms at most).
  const double latency = ad::audio_output_latency_ms()->get<double>();
  EXPECT_GT(latency, 0.0);
  EXPECT_LE(latency, 40.0);
}

TEST(AudioDevicePulse, MonitorOnlyNoDevicesAndNoServer) {
  wexel::Runtime runtime(1);
  {
    auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker"));
    ASSERT_TRUE(daemon);
    EXPECT_EQ(*ad::has_audio_input(), false);  // a sink's monitor is not a microphone
    EXPECT_EQ(output_name(runtime), "Test Speaker");
  }
  {
    auto daemon = start_daemon("");
    ASSERT_TRUE(daemon);
    EXPECT_EQ(*ad::has_audio_input(), false);
    EXPECT_EQ(output_name(runtime), nullptr);
    EXPECT_EQ(*ad::audio_output_latency_ms(), 0.0);
  }
  quillan_test::point_at_missing_pulse_server();
  EXPECT_EQ(*ad::has_audio_input(), false);
  EXPECT_EQ(output_name(runtime), nullptr);
  EXPECT_EQ(*ad::audio_output_latency_ms(), 0.0);
}

namespace {

// A player of another program: pacat playing silence, started by a shell that has ended, so
// that it is no longer a process this one started. Its process id, or -1.
pid_t start_orphan_player() {
  FILE* shell = popen(
      "pacat --playback --format=float32le --rate=48000 --channels=2 </dev/zero >/dev/null 2>&1 & "
      "echo $!",
      "r");
  if (shell == nullptr) return -1;
  char line[32] = {};
  const bool read = fgets(line, sizeof line, shell) != nullptr;
  pclose(shell);
  return read ? static_cast<pid_t>(std::stol(line)) : -1;
}

}  // namespace

TEST(AudioDevicePulse, WhatTheSystemHoldsForThisProgramsPlaybackOnly) {
  auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker"));
  ASSERT_TRUE(daemon);
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  EXPECT_EQ(host->own_playback_buffer_ms(), std::nullopt);

  const pid_t other = start_orphan_player();
  ASSERT_GT(other, 0);
  for (int i = 0; i < 100; ++i) {
    auto listed = daemon->pactl_output({"list", "short", "sink-inputs"});
    if (listed && !listed->empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(daemon->pactl_output({"list", "short", "sink-inputs"}).value_or("") != "");
  EXPECT_EQ(host->own_playback_buffer_ms(), std::nullopt) << "another program's stream";

  {
    std::string error;
    auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
    ASSERT_TRUE(player) << error;
    const auto own = host->own_playback_buffer_ms();
    ASSERT_TRUE(own.has_value());
    EXPECT_GE(*own, 0.0);
    EXPECT_LT(*own, 1000.0);
  }
  kill(other, SIGTERM);
}

namespace {

constexpr std::size_t kRate = 48000;

// Interleaved stereo: a click (a 10 ms decaying tone) at each of `at` (frames), silence
// between, `frames` long.
std::vector<float> clicks_at(const std::vector<std::size_t>& at, std::size_t frames,
                             float level = 0.5F) {
  std::vector<float> signal(2 * frames, 0.0F);
  for (const auto start : at) {
    for (std::size_t i = 0; i < kRate / 100 && start + i < frames; ++i) {
      const float v = level * std::sin(static_cast<float>(i) * 0.05F) *
                      std::exp(-static_cast<float>(i) / 200.0F);
      signal[2 * (start + i)] = signal[2 * (start + i) + 1] = v;
    }
  }
  return signal;
}

const ad::HeardStream* stream_of(const std::vector<ad::HeardStream>& heard, std::uint32_t index) {
  for (const auto& s : heard) {
    if (s.stream == index) return &s;
  }
  return nullptr;
}

// Asks the listener until `player`'s stream is heard with `count` onsets (at most 5 s).
std::vector<double> heard_onsets_ms(ad::OwnOutputListener& listener,
                                    quillan_test::PulsePlayer& player, std::size_t count) {
  std::vector<double> out;
  for (int i = 0; i < 100; ++i) {
    const auto heard = listener.heard();
    if (const auto* s = stream_of(heard, player.index())) {
      out.clear();
      for (const auto at : s->onsets) out.push_back(ad::monotonic_ms(at));
      if (out.size() >= count) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  return out;
}

// Each onset against when its player's clock says the click was heard.
void expect_heard_when_played(const std::vector<double>& heard, quillan_test::PulsePlayer& player,
                              const std::vector<std::size_t>& clicks, const char* what) {
  ASSERT_EQ(heard.size(), clicks.size()) << what;
  for (std::size_t k = 0; k < clicks.size(); ++k) {
    const auto played = player.played_monotonic_ms(clicks[k]);
    ASSERT_TRUE(played.has_value());
    EXPECT_NEAR(heard[k], *played, 5.0) << what << ", click " << k;
  }
}

}  // namespace

TEST(AudioDevicePulse, HearsEachOfItsOwnStreamsApart) {
  auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker") +
                             PulseScript::null_sink("other", "Other Speaker") +
                             PulseScript::default_sink("spk"));
  ASSERT_TRUE(daemon);
  ad::OwnOutputListener listener(orvik_lib::platform_pulse::make_pulse_audio_host());
  EXPECT_TRUE(listener.heard().empty()) << "no playback yet";

  std::string error;
  // Players that hold 100 ms, as a web view does: a busy machine does not starve them.
  auto beats = quillan_test::PulsePlayer::start(kRate, 2, &error, "", 100);
  ASSERT_TRUE(beats) << error;
  auto hits = quillan_test::PulsePlayer::start(kRate, 2, &error, "", 100);
  ASSERT_TRUE(hits) << error;
  {
    const auto heard = listener.heard();  // starts hearing both
    ASSERT_EQ(heard.size(), 2u);
    for (const auto& s : heard) {
      EXPECT_EQ(s.sink, "spk");
      EXPECT_TRUE(s.onsets.empty()) << "silence only";
    }
  }
  // Beats every 300 ms after 200 ms of silence; the newer stream sounds 40 ms after each.
  std::vector<std::size_t> beat_frames, hit_frames;
  for (std::size_t k = 0; k < 4; ++k) {
    beat_frames.push_back(kRate / 5 + k * kRate * 3 / 10);
    hit_frames.push_back(beat_frames.back() + kRate * 4 / 100);
  }
  const std::size_t length = kRate * 3 / 2;
  beats->play(clicks_at(beat_frames, length));
  hits->play(clicks_at(hit_frames, length, 0.3F));
  beats->wait_until_played(300ms);
  hits->wait_until_played(0ms);
  expect_heard_when_played(heard_onsets_ms(listener, *beats, 4), *beats, beat_frames, "beats");
  expect_heard_when_played(heard_onsets_ms(listener, *hits, 4), *hits, hit_frames, "hits");

  // The hit stream moves to another sink: it is heard there from then on.
  ASSERT_TRUE(daemon->pactl({"move-sink-input", std::to_string(hits->index()), "other"}));
  std::this_thread::sleep_for(200ms);
  (void)listener.heard();
  hits->play(clicks_at({kRate / 5}, kRate / 2));
  hits->wait_until_played(300ms);
  const auto heard = listener.heard();
  const auto* moved = stream_of(heard, hits->index());
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->sink, "other");
  ASSERT_EQ(moved->onsets.size(), 1u);
  EXPECT_NEAR(ad::monotonic_ms(moved->onsets[0]), *hits->played_monotonic_ms(kRate / 5), 5.0);

  // Streams that end are let go.
  hits.reset();
  beats.reset();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(listener.heard().empty());
}

// A filter sink in front of a sink that holds a long buffer: its own fill swings over tens of
// milliseconds, and what the filter plays is heard after its master's latency as well.
TEST(AudioDevicePulse, HearsThroughAFilterSinkAfterItsMastersLatency) {
  auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker") +
                             "load-module module-remap-sink sink_name=fx master=spk "
                             "sink_properties=device.description=Filter\n" +
                             PulseScript::default_sink("fx"));
  ASSERT_TRUE(daemon);
  ad::OwnOutputListener listener(orvik_lib::platform_pulse::make_pulse_audio_host());
  std::string error;
  auto player = quillan_test::PulsePlayer::start(kRate, 2, &error, "fx", 200);
  ASSERT_TRUE(player) << error;
  (void)listener.heard();
  std::vector<std::size_t> frames;
  for (std::size_t k = 0; k < 6; ++k) frames.push_back(kRate / 2 + k * kRate * 37 / 100);
  player->play(clicks_at(frames, kRate * 3));
  player->wait_until_played(600ms);
  expect_heard_when_played(heard_onsets_ms(listener, *player, frames.size()), *player, frames,
                           "through the filter");
}

// A stream turned down to 5 % on the server (-78 dB) is still heard.
TEST(AudioDevicePulse, HearsAStreamTurnedDownOnTheServer) {
  auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker"));
  ASSERT_TRUE(daemon);
  ad::OwnOutputListener listener(orvik_lib::platform_pulse::make_pulse_audio_host());
  std::string error;
  auto player = quillan_test::PulsePlayer::start(kRate, 2, &error, "", 100);
  ASSERT_TRUE(player) << error;
  ASSERT_TRUE(daemon->pactl({"set-sink-input-volume", std::to_string(player->index()), "5%"}));
  std::this_thread::sleep_for(100ms);
  (void)listener.heard();
  const std::vector<std::size_t> frames = {kRate / 5, kRate / 2};
  player->play(clicks_at(frames, kRate));
  player->wait_until_played(300ms);
  expect_heard_when_played(heard_onsets_ms(listener, *player, frames.size()), *player, frames,
                           "at 5 %");
}
