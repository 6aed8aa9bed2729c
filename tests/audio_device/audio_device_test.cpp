// Audio clock, latencies, device queries over an in-memory host, and the sound settings
// program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_device/audio_clock.h"
#include "audio_device/commands.h"
#include "audio_device/latency.h"
#include "mic_capture/fake_audio_host.h"
#include "mic_capture/temp_dir.h"

namespace ad = orvik_lib::audio_device;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillan_test::FakeAudioHost;
using quillan_test::TempDir;

TEST(AudioClock, MillisecondsWithFractionsAndZeroBeforeTheEpoch) {
  EXPECT_DOUBLE_EQ(ad::wall_ms_from(1'700'000'000, 123'456'000), 1'700'000'000'123.456);
  EXPECT_EQ(ad::wall_ms_from(0, 0), 0.0);
  EXPECT_EQ(ad::wall_ms_from(-1, 999'999'999), 0.0);
  const auto now = ad::audio_clock_now();
  ASSERT_TRUE(now.ok());
  const double system_ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) /
      1000.0;
  EXPECT_NEAR(now->get<double>(), system_ms, 50.0);
}

TEST(Latency, OutputAndInputTermsAndBounds) {
  using T = ad::LatencyTerms;
  struct Case {
    const char* name;
    std::optional<T> terms;
    double output_ms;
    double input_ms;
  } cases[] = {
      {"typical device", T{48000, 512, 32, 512, 0}, 22.0, 544.0 / 48.0},
      {"no device", std::nullopt, 0.0, 0.0},
      {"no rate", T{0, 512, 0, 0, 0}, 0.0, 0.0},
      {"negative rate", T{-48000, 512, 0, 0, 0}, 0.0, 0.0},
      {"output reaches 600 ms", T{1000, 300, 0, 300, 0}, 0.0, 0.0},  // input 300 ms: out too
      {"just below the bounds", T{1000, 299, 0, 300, 0}, 599.0, 299.0},
      {"only the buffer", T{48000, 0, 0, 4800, 0}, 100.0, 0.0},
      {"stream latency counts", T{1000, 0, 0, 0, 5}, 5.0, 5.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ad::output_latency_ms(c.terms), c.output_ms) << c.name;
    EXPECT_DOUBLE_EQ(ad::input_latency_estimate_ms(c.terms), c.input_ms) << c.name;
  }
}

TEST(DeviceQueries, AnswerNeutralValuesOnFailure) {
  FakeAudioHost host;
  host.output_terms = ad::LatencyTerms{48000, 512, 32, 512, 0};
  EXPECT_EQ(*ad::has_audio_input(host), true);
  EXPECT_EQ(*ad::audio_output_latency_ms(host), 22.0);

  host.input.reset();
  host.output_terms.reset();
  EXPECT_EQ(*ad::has_audio_input(host), false);
  EXPECT_EQ(*ad::audio_output_latency_ms(host), 0.0);
  host.unreachable = "Connection refused";
  EXPECT_EQ(*ad::has_audio_input(host), false);
}

namespace {

// A host whose name query takes its time or fails.
class SlowNameHost final : public ad::AudioHost {
 public:
  std::chrono::milliseconds delay{0};
  bool fail = false;
  std::optional<std::string> name;
  wexel::Result<std::optional<ad::InputDevice>> default_input() override {
    return std::optional<ad::InputDevice>();
  }
  std::optional<ad::LatencyTerms> input_latency_terms(const ad::InputDevice&) override {
    return std::nullopt;
  }
  wexel::Result<ad::StreamConfig> default_input_config(const ad::InputDevice&) override {
    return wexel::err("none");
  }
  wexel::Result<std::unique_ptr<ad::InputStream>> build_input_stream(const ad::InputDevice&,
                                                                     const ad::StreamConfig&,
                                                                     ad::InputDataFn,
                                                                     ad::InputErrorFn) override {
    return wexel::err("none");
  }
  std::optional<ad::LatencyTerms> output_latency_terms() override { return std::nullopt; }
  std::optional<std::string> default_output_name() override {
    std::this_thread::sleep_for(delay);
    if (fail) throw std::runtime_error("query failed");
    return name;
  }
};

}  // namespace

TEST(DefaultOutputName, OnTheBlockingPoolWithinItsLimit) {
  wexel::Runtime runtime(2);
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    bool fail;
    std::optional<std::string> device;
    wexel::OrderedJson reply;
  } cases[] = {
      {"named", 0ms, false, "扬声器 Speakers", "扬声器 Speakers"},
      {"no device", 0ms, false, std::nullopt, nullptr},
      {"failed job", 0ms, true, "x", nullptr},
      {"past the limit", 1500ms, false, "late", nullptr},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<SlowNameHost>();
    host->delay = c.delay;
    host->fail = c.fail;
    host->name = c.device;
    const auto started = std::chrono::steady_clock::now();
    auto reply = ad::default_audio_output_name(runtime, host, 100ms);
    ASSERT_TRUE(reply.ok()) << c.name;
    EXPECT_EQ(*reply, c.reply) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms) << c.name;
  }
  EXPECT_TRUE(runtime.wait_idle(2s));
}

namespace {

// Puts only `dir` on PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const fs::path& dir) {
    if (const char* old = ::getenv("PATH")) old_ = old;
    ::setenv("PATH", dir.c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

}  // namespace

TEST(OpenMicrophoneSettings, StartsTheSettingsProgramWithoutWaiting) {
  TempDir tmp;
  const auto marker = tmp.path() / "started-with";
  const auto program = tmp.path() / "pavucontrol";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\n/bin/sleep 1\necho \"$@\" > '" << marker.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  PathOverride path(tmp.path());
  const auto started = std::chrono::steady_clock::now();
  auto reply = ad::open_microphone_settings();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);  // not waited for
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  std::ifstream in(marker);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "--tab=4");
}

TEST(OpenMicrophoneSettings, MissingProgramAnswersTheSystemText) {
  TempDir empty;
  PathOverride path(empty.path());
  auto reply = ad::open_microphone_settings();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "No such file or directory");
}
