// Audio clock, latencies, device queries over an in-memory host, and the sound settings
// program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "audio_device/audio_clock.h"
#include "audio_device/commands.h"
#include "audio_device/latency.h"
#include "audio_device/output_onsets.h"
#include "audio_device/silent_host.h"
#include "mic_capture/fake_audio_host.h"
#include "mic_capture/temp_dir.h"
#include "platform/pulse/own_process.h"

namespace ad = orvik_lib::audio_device;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillan_test::FakeAudioHost;
using quillan_test::TempDir;

TEST(AudioClock, MillisecondsWithFractionsAndZeroBeforeTheEpoch) {
  // Seconds and nanoseconds combine into fractional milliseconds: 123'456'000 ns adds 123.456 ms.
  EXPECT_DOUBLE_EQ(ad::wall_ms_from(1'700'000'000, 123'456'000), 1'700'000'000'123.456);
  EXPECT_EQ(ad::wall_ms_from(0, 0), 0.0);
  // One nanosecond before the epoch gives 0 and not a negative time.
  EXPECT_EQ(ad::wall_ms_from(-1, 999'999'999), 0.0);
  const auto now = ad::audio_clock_now();
  ASSERT_TRUE(now.ok());
  const double system_ms =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count()) /
      1000.0;
  // The two clocks are read one after the other; 50 ms leaves room for a pause between the
  // readings.
  EXPECT_NEAR(now->get<double>(), system_ms, 50.0);
}

TEST(Latency, OutputAndInputTermsAndBounds) {
  using T = ad::LatencyTerms;
  // Input latency adds the second, third and fifth terms, and output adds the fourth as well. For
  // the typical device that is 512 + 32 = 544 frames for input and 1056 for output, at 48 frames a
  // millisecond 11.33 and 22 ms. Results from 300 ms for input and 600 ms for output are dropped
  // to 0, not clamped to the bound.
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

TEST(Latency, PlaybackAddsWhatTheSystemHoldsForOwnStreams) {
  const ad::LatencyTerms device{48000, 0, 0, 240, 0};  // 5 ms
  // The own buffer is added to the device's 5 ms (240 frames at 48 kHz) when it is a usable
  // number: 53.4 gives 58.4. An unusable buffer, or a sum that reaches the bound as 5 + 595 does,
  // leaves the device's latency alone. Without a device the buffer counts by itself.
  struct Case {
    const char* name;
    std::optional<ad::LatencyTerms> device;
    std::optional<double> own_buffer_ms;
    double expected;
  } cases[] = {
      {"no own stream", device, std::nullopt, 5.0},
      {"an own stream holding 53.4 ms", device, 53.4, 58.4},
      {"an own stream holding nothing", device, 0.0, 5.0},
      {"no device", std::nullopt, 12.0, 12.0},
      {"a buffer that is not a number", device, std::nan(""), 5.0},
      {"a negative buffer", device, -1.0, 5.0},
      {"a buffer of 600 ms or more", device, 600.0, 5.0},
      {"a sum of 600 ms or more", device, 595.0, 5.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ad::playback_latency_ms(c.device, c.own_buffer_ms), c.expected) << c.name;
  }
}

// A recording at 1 kHz (one sample a millisecond): silence, then sounds as listed.
std::vector<float> recording(std::initializer_list<std::pair<int, std::vector<float>>> sounds,
                             int length) {
  std::vector<float> samples(static_cast<std::size_t>(length), 0.0F);
  for (const auto& [at, levels] : sounds) {
    // Levels replace what is there, with no bounds check: each sound must end within `length`, and
    // a later sound overwrites an earlier one where they overlap.
    for (std::size_t i = 0; i < levels.size(); ++i)
      samples[static_cast<std::size_t>(at) + i] = levels[i];
  }
  return samples;
}

TEST(OutputOnsets, WhereEachSoundRisesAfterQuiet) {
  // A click rising over a few samples, alternating in sign as a tone does.
  const std::vector<float> click{0.003F, -0.02F, 0.1F, -0.4F, 0.8F, -0.6F, 0.3F, -0.1F};
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::vector<std::int64_t> expected;
  };
  // The click peaks at 0.8, an eighth of which is 0.1, first reached two samples in: a click at
  // 100 is placed at 102. The quiet click peaks at 0.08 and reaches 0.01 at the same offset.
  // Clicks at 100 and 160 leave 52 silent samples between them and count as two; those at 100 and
  // 125 leave 17 and count as one.
  const Case cases[] = {
      {"a click after silence: where it reaches an eighth of its peak",
       recording({{100, click}}, 300),
       {102}},
      {"two clicks with quiet between", recording({{100, click}, {160, click}}, 300), {102, 162}},
      {"a sound too close after another is part of it",
       recording({{100, click}, {125, click}}, 300),
       {102}},
      {"a quiet click is placed as a loud one",
       recording({{100, {0.0001F, -0.002F, 0.01F, -0.04F, 0.08F}}}, 300),
       {102}},
      {"hiss below the floor is no sound", recording({{100, {0.001F, -0.0015F, 0.001F}}}, 300), {}},
      {"a recording that starts with a sound places it", recording({{0, click}}, 300), {2}},
  };
  for (const auto& c : cases) {
    ad::OnsetFinder whole(1000);
    whole.feed(c.samples.data(), c.samples.size());
    EXPECT_EQ(whole.onsets(), c.expected) << c.name;
    // Fed in pieces of any length, the same.
    ad::OnsetFinder pieces(1000);
    // Seven does not divide the 300 samples, so the last piece has 6. A cut falls right after
    // sample 160, inside the second click's rise, so the finder has to carry its state from one
    // feed to the next.
    for (std::size_t from = 0; from < c.samples.size(); from += 7) {
      pieces.feed(c.samples.data() + from, std::min<std::size_t>(7, c.samples.size() - from));
    }
    EXPECT_EQ(pieces.onsets(), c.expected) << c.name << " (in pieces)";
  }
}

TEST(OutputOnsets, TheFloorFollowsTheGainTheStreamIsPlayedAt) {
  // A stream at 5 % on the server (-78 dB): its click, the steady output that keeps it from
  // falling silent (-120 dB) and hiss, all that much quieter.
  const double gain = 0.05 * 0.05 * 0.05;
  // Scales a sound by the stream's gain of 0.000125: the click's peak of 0.8 becomes 0.0001, far
  // below the 0.0015 hiss that is ignored at full volume.
  const auto quieter = [&](std::vector<float> v) {
    for (auto& x : v) x = static_cast<float>(x * gain);
    return v;
  };
  const auto click = quieter({0.003F, -0.02F, 0.1F, -0.4F, 0.8F, -0.6F, 0.3F, -0.1F});
  auto played = recording({{100, click}, {200, quieter({0.001F, -0.0015F, 0.001F})}}, 300);
  for (auto& x : played) x += static_cast<float>(1e-6 * gain);
  ad::OnsetFinder finder(1000);
  // Set before feeding, so that the floor is already lowered when the click arrives. The hiss at
  // 200 must still stay below it, which leaves 102 as the one onset.
  finder.set_gain(gain);
  finder.feed(played.data(), played.size());
  EXPECT_EQ(finder.onsets(), std::vector<std::int64_t>{102});
}

TEST(OwnProcesses, ThisProcessAndWhatItStartedThroughEveryGeneration) {
  namespace pp = orvik_lib::platform_pulse;
  // 100 started 200, which started 300; 400 runs beside them; 500 is gone; 600 and 700 name
  // each other as parents.
  const std::map<pid_t, pid_t> parents{{100, 50}, {200, 100}, {300, 200}, {400, 50},
                                       {50, 1},   {600, 700}, {700, 600}};
  // Answers 0 for a process that is not in the map, such as 500 or 1, meaning that no parent is
  // known.
  const auto parent_of = [&](pid_t pid) {
    auto found = parents.find(pid);
    return found == parents.end() ? 0 : found->second;
  };
  EXPECT_TRUE(pp::descends_from(100, 100, parent_of));
  // Found over two steps, 300 to 200 to 100.
  EXPECT_TRUE(pp::descends_from(300, 100, parent_of));
  EXPECT_FALSE(pp::descends_from(400, 100, parent_of));
  // Descent counts one way: 50 is the parent of 100, not its child.
  EXPECT_FALSE(pp::descends_from(50, 100, parent_of));
  EXPECT_FALSE(pp::descends_from(500, 100, parent_of));
  // The walk has to end although 600 and 700 lead back to each other.
  EXPECT_FALSE(pp::descends_from(600, 100, parent_of));
  // The system's own view: this process, and not its parent.
  EXPECT_TRUE(pp::is_own_process(getpid()));
  EXPECT_FALSE(pp::is_own_process(getppid()));
  EXPECT_EQ(pp::parent_process(getpid()), getppid());
}

TEST(DeviceQueries, AnswerNeutralValuesOnFailure) {
  FakeAudioHost host;
  host.output_terms = ad::LatencyTerms{48000, 512, 32, 512, 0};
  EXPECT_EQ(*ad::has_audio_input(host), true);
  EXPECT_EQ(*ad::audio_output_latency_ms(host), 22.0);
  host.own_buffer_ms = 40.0;
  // The 40 ms held for the program's own stream come on top of the device's 22.
  EXPECT_EQ(*ad::audio_output_latency_ms(host), 62.0);
  host.own_buffer_ms.reset();

  host.input.reset();
  host.output_terms.reset();
  EXPECT_EQ(*ad::has_audio_input(host), false);
  // Without output terms the reply is still a value, 0, and not an error.
  EXPECT_EQ(*ad::audio_output_latency_ms(host), 0.0);
  host.unreachable = "Connection refused";
  EXPECT_EQ(*ad::has_audio_input(host), false);
}

namespace {

// A host whose name query takes its time or fails.
class SlowNameHost final : public quillan_test::SilentHost {
 public:
  std::chrono::milliseconds delay{0};
  bool fail = false;
  std::optional<std::string> name;
  // Sleeps first, then fails or answers, so a delay applies to both outcomes. The exception is
  // thrown inside the query job; the caller is expected to see a null name.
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
    // Shared ownership matters for the last case: its query is still sleeping in the host when the
    // loop is done with it.
    auto host = std::make_shared<SlowNameHost>();
    host->delay = c.delay;
    host->fail = c.fail;
    host->name = c.device;
    const auto started = std::chrono::steady_clock::now();
    auto reply = ad::default_audio_output_name(runtime, host, 100ms);
    ASSERT_TRUE(reply.ok()) << c.name;
    EXPECT_EQ(*reply, c.reply) << c.name;
    // The bound lies between the 100 ms limit and the 1500 ms delay, so a call that waited for the
    // query to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms) << c.name;
  }
  // The overrun query is left to finish by itself, about 1.4 s after its reply; 2 s is enough for
  // the runtime to fall idle.
  EXPECT_TRUE(runtime.wait_idle(2s));
}

namespace {

// Puts only `dir` on PATH for the life of the object.
class PathOverride {
 public:
  explicit PathOverride(const fs::path& dir) {
    // Copied into a string at once, since setenv may invalidate the pointer that getenv returns.
    if (const char* old = ::getenv("PATH")) old_ = old;
    ::setenv("PATH", dir.c_str(), 1);
  }
  // Restoring in the destructor also covers a test that returns early from a failed assertion.
  // PATH belongs to the whole process, so later tests would otherwise inherit the override.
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
    // The scope closes the file before it is started: its text must be written out, and Linux
    // refuses to execute a file that is open for writing.
    std::ofstream script(program);
    // PATH holds just the temporary folder by then, so sleep is named by its full path; echo is
    // built into the shell. The script records its arguments after a second.
    script << "#!/bin/sh\n/bin/sleep 1\necho \"$@\" > '" << marker.string() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all);
  PathOverride path(tmp.path());
  const auto started = std::chrono::steady_clock::now();
  auto reply = ad::open_microphone_settings();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  // The script sleeps for 1 s, so a call that waited for it could not return within 800 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 800ms);  // not waited for
  // Polls for up to 5 s (500 times 10 ms).
  for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  // The shell creates the marker when it opens the redirection, before echo writes to it, so the
  // text gets a moment to arrive.
  std::this_thread::sleep_for(20ms);
  std::ifstream in(marker);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "--tab=4");
}

TEST(OpenMicrophoneSettings, MissingProgramAnswersTheSystemText) {
  // An empty folder as the whole PATH makes the lookup fail even on a machine that has the program
  // installed.
  TempDir empty;
  PathOverride path(empty.path());
  auto reply = ad::open_microphone_settings();
  ASSERT_FALSE(reply.ok());
  // This is the system's text for ENOENT, passed on as the error without a prefix.
  EXPECT_EQ(reply.error(), "No such file or directory");
}
