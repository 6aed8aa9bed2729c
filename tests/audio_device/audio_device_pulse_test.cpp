// Device queries against a private PulseAudio daemon.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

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

TEST(AudioDevicePulse, HearsWhenItsOwnSoundsWerePlayed) {
  auto daemon = start_daemon(PulseScript::null_sink("spk", "Test Speaker"));
  ASSERT_TRUE(daemon);
  orvik_lib::audio_device::OwnOutputListener listener(
      orvik_lib::platform_pulse::make_pulse_audio_host());
  EXPECT_TRUE(listener.heard_onsets_wall_ms().empty()) << "no playback yet";

  std::string error;
  auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
  ASSERT_TRUE(player) << error;
  EXPECT_TRUE(listener.heard_onsets_wall_ms().empty()) << "silence only";
  // Two clicks, 300 ms apart, after 200 ms of silence.
  constexpr std::size_t kRate = 48000;
  const std::size_t clicks[] = {kRate / 5, kRate / 5 + kRate * 3 / 10};
  std::vector<float> signal(2 * (kRate * 7 / 10), 0.0F);
  for (const auto at : clicks) {
    for (std::size_t i = 0; i < kRate / 100; ++i) {
      const float level = 0.5F * std::sin(static_cast<float>(i) * 0.05F) *
                          std::exp(-static_cast<float>(i) / 200.0F);
      signal[2 * (at + i)] = signal[2 * (at + i) + 1] = level;
    }
  }
  player->play(signal);
  player->wait_until_played(300ms);
  const auto heard = listener.heard_onsets_wall_ms();
  ASSERT_EQ(heard.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto played = player->played_wall_ms(clicks[k]);
    ASSERT_TRUE(played.has_value());
    EXPECT_NEAR(heard[k], *played, 5.0) << "click " << k;
  }
  EXPECT_NEAR(heard[1] - heard[0], 300.0, 1.0);
}
