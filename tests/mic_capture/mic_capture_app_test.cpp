// The capture commands as the dispatcher calls them: through the application handle,
// with the log directory under XDG_STATE_HOME and the session's PulseAudio server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <signal.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio_device/commands.h"
#include "mic_capture/commands.h"
#include "mic_capture/temp_dir.h"
#include "peers/pulse/pulse_daemon.h"
#include "peers/pulse/pulse_player.h"
#include "platform/pulse/pulse_audio_host.h"
#include "wexel/headless.h"

namespace mc = orvik_lib::mic_capture;
namespace ad = orvik_lib::audio_device;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillan_test::read_file;
using quillan_test::TempDir;

namespace {

constexpr const char* kIdentifier = "com.lumora.tempodeck.online";

wexel::AppHandle headless_app() {
  wexel::Context ctx;
  ctx.config.identifier = kIdentifier;
  return wexel::make_headless_app(std::move(ctx));
}

// Sets an environment variable (or removes it) for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvOverride() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(MicCaptureApp, CalibrationTextInTheApplicationLogDirectory) {
  TempDir state_home;
  EnvOverride xdg("XDG_STATE_HOME", state_home.path().c_str());
  auto app = headless_app();
  auto reply = mc::write_calibration_debug(app, "{\"offsetMs\":12.5}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(read_file(state_home.path() / kIdentifier / "logs" / "button-calibration-last.json"),
            "{\"offsetMs\":12.5}");

  // A state folder that cannot hold the log directory.
  const auto blocker = state_home.path() / "plain-file";
  std::ofstream(blocker) << "x";
  EnvOverride blocked("XDG_STATE_HOME", blocker.c_str());
  auto no_dir = mc::write_calibration_debug(app, "{}");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error(), "no log dir");
}

TEST(MicCaptureApp, DebugCaptureWritesTheSamplesItReplies) {
  TempDir state_home;
  EnvOverride xdg("XDG_STATE_HOME", state_home.path().c_str());
  std::string error;
  auto daemon =
      quillan_test::PulseDaemon::start(quillan_test::PulseScript::speaker_and_mic(), &error);
  ASSERT_TRUE(daemon) << error;
  auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
  ASSERT_TRUE(player) << error;

  auto app = headless_app();
  mc::MicCaptureState state;
  auto started = mc::start_mic_capture(app, state);
  ASSERT_TRUE(started.ok()) << started.error();
  player->play(std::vector<float>(2 * 4800, 0.25f));
  player->wait_until_played(100ms);
  auto reply = mc::stop_mic_capture(app, state, true);
  ASSERT_TRUE(reply.ok()) << reply.error();
  ASSERT_GT(reply->size(), 16u);

  const auto wav =
      read_file(state_home.path() / kIdentifier / "logs" / "button-calibration-last.wav");
  const std::size_t n = (reply->size() - 16) / 4;
  ASSERT_EQ(wav.size(), 44 + 4 * n);
  EXPECT_EQ(std::memcmp(wav.data() + 44, reply->data() + 16, 4 * n), 0);
  std::uint32_t rate = 0;
  std::memcpy(&rate, wav.data() + 24, 4);
  EXPECT_EQ(rate, 48000u);

  auto again = mc::stop_mic_capture(app, state, std::nullopt);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "not recording");
}

namespace {

// The "Client #N" numbers of the server's clients named after the program.
std::vector<std::string> our_clients(const quillan_test::PulseDaemon& daemon) {
  std::vector<std::string> ids;
  auto listing = daemon.pactl_output({"list", "clients"});
  EXPECT_TRUE(listing);
  if (!listing) return ids;
  std::istringstream lines(*listing);
  std::string current;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Client #")) current = line.substr(8);
    if (line.find("application.name = \"Quillan\"") != std::string::npos) ids.push_back(current);
  }
  return ids;
}

}  // namespace

// The inline audio commands share one long-lived connection to the sound server, made
// again after the server is lost; a server that stops answering is used again once it
// answers.
TEST(MicCaptureApp, AudioCommandsShareOneServerConnection) {
  std::string error;
  auto daemon =
      quillan_test::PulseDaemon::start(quillan_test::PulseScript::speaker_and_mic(), &error);
  ASSERT_TRUE(daemon) << error;
  // A playback stream keeps the microphone (the speaker's monitor) delivering.
  auto player = quillan_test::PulsePlayer::start(48000, 2, &error);
  ASSERT_TRUE(player) << error;
  auto app = headless_app();
  const auto use_every_command = [&] {
    EXPECT_EQ(*ad::has_audio_input(), true);
    (void)ad::audio_output_latency_ms();
    mc::MicCaptureState state;
    auto started = mc::start_mic_capture(app, state);
    EXPECT_TRUE(started.ok()) << started.error();
    std::this_thread::sleep_for(100ms);
    auto stopped = mc::stop_mic_capture(app, state, false);
    EXPECT_TRUE(stopped.ok()) << stopped.error();
  };
  use_every_command();
  const auto first = our_clients(*daemon);
  ASSERT_EQ(first.size(), 1u);  // still connected after the commands returned
  use_every_command();
  use_every_command();
  EXPECT_EQ(our_clients(*daemon), first);  // and the same connection

  // A server that stops answering, then answers again.
  ::kill(daemon->pid(), SIGSTOP);
  EXPECT_EQ(*ad::has_audio_input(), false);
  mc::MicCaptureState state;
  EXPECT_FALSE(mc::start_mic_capture(app, state).ok());
  ::kill(daemon->pid(), SIGCONT);
  bool answers = false;
  for (int i = 0; i < 100 && !answers; ++i) {
    answers = ad::has_audio_input()->get<bool>();
    if (!answers) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(answers);
  use_every_command();

  // A lost server: the first call to the new one connects afresh.
  player.reset();
  daemon.reset();
  daemon = quillan_test::PulseDaemon::start(quillan_test::PulseScript::speaker_and_mic(), &error);
  ASSERT_TRUE(daemon) << error;
  player = quillan_test::PulsePlayer::start(48000, 2, &error);
  ASSERT_TRUE(player) << error;
  use_every_command();
  EXPECT_EQ(our_clients(*daemon).size(), 1u);
}

// A capture asks the server about its microphone once: what start needs of the source
// (its format and latency) comes with the answer that found it.
TEST(MicCaptureApp, TheSourceIsAskedAboutOnce) {
  std::string error;
  auto daemon = quillan_test::PulseDaemon::start(
      quillan_test::PulseScript::speaker_and_mic("s16le", 44100, 1), &error);
  ASSERT_TRUE(daemon) << error;
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  auto mic = host->default_input();
  ASSERT_TRUE(mic.ok() && mic->has_value());
  // The server answers nothing more from here on.
  ::kill(daemon->pid(), SIGSTOP);
  auto config = host->default_input_config(**mic);
  auto terms = host->input_latency_terms(**mic);
  ::kill(daemon->pid(), SIGCONT);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->channels, 1u);
  EXPECT_EQ(config->sample_rate, 44100u);
  EXPECT_EQ(config->format, ad::SampleFormat::I16);
  ASSERT_TRUE(terms);
  EXPECT_EQ(terms->rate_hz, 44100.0);
}
