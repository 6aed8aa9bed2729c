// The capture commands as the dispatcher calls them: through the application handle,
// with the log directory under XDG_STATE_HOME and the session's PulseAudio server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <fstream>

#include "mic_capture/commands.h"
#include "mic_capture/temp_dir.h"
#include "peers/pulse/pulse_daemon.h"
#include "peers/pulse/pulse_player.h"
#include "wexel/headless.h"

namespace mc = orvik_lib::mic_capture;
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
