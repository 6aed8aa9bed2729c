// Device queries against a private PulseAudio daemon.
#include <gtest/gtest.h>

#include <chrono>

#include "audio_device/commands.h"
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
  const double latency = ad::audio_output_latency_ms()->get<double>();
  EXPECT_GT(latency, 0.0);
  EXPECT_LE(latency, 20.0);  // at most the player's own 20 ms buffer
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
