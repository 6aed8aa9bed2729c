// Microphone capture against a private PulseAudio daemon: a null sink plays a known
// signal while a virtual microphone remapped from its monitor is captured.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

#include "audio_device/audio_clock.h"
#include "mic_capture/commands.h"
#include "mic_capture/log.h"
#include "peers/pulse/pulse_daemon.h"
#include "peers/pulse/pulse_player.h"
#include "platform/pulse/pulse_audio_host.h"
#include "platform/pulse/pulse_input_stream.h"

namespace mc = orvik_lib::mic_capture;
namespace ad = orvik_lib::audio_device;
using quillan_test::PulseDaemon;
using quillan_test::PulsePlayer;
using quillan_test::PulseScript;
using namespace std::chrono_literals;

namespace {

// Runs whole captures against a real sound server that each test starts for itself. A player feeds
// a repeatable noise signal into the speaker, the capture records it through the virtual
// microphone, and the reply is decoded and searched for that signal. Other tests cover refused
// formats, a missing microphone or server, locking, time stamps and a server lost in mid-capture.
// Samples arrive on an audio thread, so data shared with callbacks is guarded, and the waits leave
// wide margins.
struct Reply {
  double start_ms = 0;
  double rate = 0;
  std::vector<float> samples;
};

// The block starts with two 8-byte doubles, start time and rate, low byte first, so b must hold at
// least 16 bytes. Samples follow from byte 16, and leftover bytes too few for a sample are
// ignored.
Reply decode(const wexel::Bytes& b) {
  Reply r;
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{b[i]} << (8 * i);
  r.start_ms = std::bit_cast<double>(w);
  w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{b[8 + i]} << (8 * i);
  r.rate = std::bit_cast<double>(w);
  for (std::size_t at = 16; at + 4 <= b.size(); at += 4) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
    r.samples.push_back(std::bit_cast<float>(v));
  }
  return r;
}

// A deterministic pseudo-random signal of `frames` values in [-0.5, 0.5].
std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> out(frames);
  for (auto& v : out) {
    // Unsigned arithmetic wraps at 2^32, so the same seed gives the same signal on every run.
    seed = seed * 1664525u + 1013904223u;
    // Only the top 24 bits are used, since a float holds them exactly. For example 8388608 /
    // 16777216 - 0.5 gives 0.
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

// Stereo frames: left = `left`, right = `right`.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
  std::vector<float> out;
  // The length comes from left, so right must be at least as long.
  for (std::size_t i = 0; i < left.size(); ++i) {
    out.push_back(left[i]);
    out.push_back(right[i]);
  }
  return out;
}

// Where `pattern` starts in `samples`: the first index whose next 64 values match it
// within `tolerance`; none if nowhere.
std::optional<std::size_t> find_pattern(const std::vector<float>& samples,
                                        const std::vector<float>& pattern, float tolerance) {
  const std::size_t probe = 64;
  // Only 64 values are compared, so pattern must have at least that many, but the whole pattern
  // has to fit in what remains. Adding the sizes rather than subtracting them avoids unsigned
  // wraparound when samples is the shorter one.
  for (std::size_t i = 0; i + pattern.size() <= samples.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < probe && match; ++k) {
      match = std::fabs(samples[i + k] - pattern[k]) <= tolerance;
    }
    if (match) return i;
  }
  return std::nullopt;
}

std::unique_ptr<PulseDaemon> start_daemon(const std::string& script) {
  std::string error;
  auto d = PulseDaemon::start(script, &error);
  // The ASSERT macros work only in functions returning void, so a failure is noted here and a null
  // pointer goes back for the caller to check.
  EXPECT_TRUE(d) << error;
  return d;
}

// A daemon with a speaker and a microphone from its monitor, and a stereo playback
// stream into the speaker that runs from before any capture.
struct Rig {
  std::unique_ptr<PulseDaemon> daemon;
  // Members are destroyed in reverse order, so the player goes before the daemon it is connected
  // to.
  std::unique_ptr<PulsePlayer> player;
  bool ok() const { return daemon && player; }
};

Rig start_rig(const std::string& script = PulseScript::speaker_and_mic()) {
  Rig rig;
  rig.daemon = start_daemon(script);
  // Without a daemon no player is tried, and ok() then reports false.
  if (!rig.daemon) return rig;
  std::string error;
  rig.player = PulsePlayer::start(48000, 2, &error);
  EXPECT_TRUE(rig.player) << error;
  return rig;
}

// The captures in these tests stop with the debug flag false and must succeed although this lookup
// always fails.
wexel::Result<std::filesystem::path> no_log_dir() { return wexel::err("no home directory"); }

}  // namespace

TEST(MicCapturePulse, CapturesTheFirstChannelOfWhatIsPlayed) {
  auto rig = start_rig();
  ASSERT_TRUE(rig.ok());
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  mc::MicCaptureState state;
  const double before = ad::wall_clock_ms();
  auto started = mc::start_mic_capture(*host, state);
  ASSERT_TRUE(started.ok()) << started.error();

  const auto left = noise(9600, 7);  // 200 ms
  std::vector<float> right(left.size());
  // The right channel is the left one inverted and halved, so neither the wrong channel nor an
  // average of the two, a quarter of left, could pass for the left signal.
  for (std::size_t i = 0; i < left.size(); ++i) right[i] = -left[i] * 0.5f;
  rig.player->play(interleave(left, right));
  rig.player->wait_until_played(300ms);

  auto stopped = mc::stop_mic_capture(state, false, no_log_dir);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  const auto reply = decode(*stopped);
  EXPECT_EQ(stopped->size(), 16 + 4 * reply.samples.size());
  EXPECT_EQ(reply.rate, 48000.0);
  // The start time has latency subtracted, so it may fall somewhat before the call to start.
  EXPECT_GE(reply.start_ms, before - 100.0);
  EXPECT_LE(reply.start_ms, ad::wall_clock_ms());

  auto at = find_pattern(reply.samples, left, 1e-6f);
  ASSERT_TRUE(at) << "signal not found in " << reply.samples.size() << " samples";
  ASSERT_LE(*at + left.size(), reply.samples.size());
  // find_pattern looked at the first 64 values only. Checking every frame here also catches gaps
  // or repeats later in the signal.
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_NEAR(reply.samples[*at + i], left[i], 1e-6f) << "frame " << i;
  }
}

TEST(MicCapturePulse, SampleFormatsAndRatesOfTheMicrophone) {
  struct Case {
    const char* format;
    unsigned rate;
    float tolerance;  // of the format's resolution
    // An empty text means that the capture has to work.
    std::string error;
  } cases[] = {
      {"float32le", 48000, 1e-6f, ""},
      {"s16le", 48000, 1.0f / 32768, ""},
      {"s32le", 48000, 1e-6f, ""},
      {"s16le", 44100, 0.0f, ""},  // resampled: only the rate is checked
      {"u8", 48000, 0.0f, "The requested stream type is not supported by the device."},
      {"s24le", 48000, 0.0f, "The requested stream type is not supported by the device."},
  };
  // All the microphones hang off one speaker, and each case selects its own by making it the
  // default source.
  std::string script =
      PulseScript::null_sink("spk", "Test Speaker") + PulseScript::default_sink("spk");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    script += PulseScript::remapped_mic("mic" + std::to_string(i), "spk.monitor", cases[i].format,
                                        cases[i].rate, 1);
  }
  auto rig = start_rig(script);
  ASSERT_TRUE(rig.ok());
  const auto left = noise(4800, 11);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate));
    ASSERT_TRUE(rig.daemon->pactl({"set-default-source", "mic" + std::to_string(i)}));
    auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
    mc::MicCaptureState state;
    auto started = mc::start_mic_capture(*host, state);
    if (!c.error.empty()) {
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error(), c.error);
      // A refused start must leave no session behind. The guard is declared after state, so it is
      // released before state is destroyed.
      std::lock_guard lock(state.lock);
      EXPECT_FALSE(state.session);
      continue;
    }
    ASSERT_TRUE(started.ok()) << started.error();
    // Both channels carry the same signal, so the mono microphone delivers it unchanged even if
    // the server mixes the two.
    rig.player->play(interleave(left, left));
    rig.player->wait_until_played(200ms);
    auto stopped = mc::stop_mic_capture(state, false, no_log_dir);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    const auto reply = decode(*stopped);
    EXPECT_EQ(reply.rate, static_cast<double>(c.rate));
    // A tolerance of 0 marks the resampled case, where the sample values no longer match the ones
    // played.
    if (c.tolerance > 0) {
      EXPECT_TRUE(find_pattern(reply.samples, left, c.tolerance));
    }
  }
}

TEST(MicCapturePulse, NoMicrophoneOrNoServer) {
  struct Case {
    const char* name;
    std::string script;
  } cases[] = {
      {"no source at all", ""},
      {"only a sink's monitor", PulseScript::null_sink("spk", "Test Speaker")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto daemon = start_daemon(c.script);
    ASSERT_TRUE(daemon);
    auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
    mc::MicCaptureState state;
    auto started = mc::start_mic_capture(*host, state);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "nomic");
  }
  quillan_test::point_at_missing_pulse_server();
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  mc::MicCaptureState state;
  auto started = mc::start_mic_capture(*host, state);
  ASSERT_FALSE(started.ok());
  // An unreachable server reports its own error text, so callers can tell it apart from "nomic".
  EXPECT_EQ(started.error(), "Connection refused");
}

TEST(MicCapturePulse, AudioThreadNeverWaitsForTheCaptureState) {
  auto rig = start_rig();
  ASSERT_TRUE(rig.ok());
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  mc::MicCaptureState state;
  ASSERT_TRUE(mc::start_mic_capture(*host, state).ok());
  std::size_t before = 0;
  std::size_t after = 0;
  {
    std::lock_guard hold(state.lock);  // held while the capture runs
    // The handle is fetched while the state lock is held, and from then on only the buffer's own
    // lock is taken.
    auto buffer = state.session->buffer;
    {
      // The inner block releases the buffer lock before the sleep. Holding it would stall the
      // audio thread and the sample count could not grow.
      std::lock_guard l(buffer->lock);
      before = buffer->data.mono_samples.size();
    }
    std::this_thread::sleep_for(300ms);
    std::lock_guard l(buffer->lock);
    after = buffer->data.mono_samples.size();
  }
  EXPECT_GE(after, before + 4800);  // at least 100 ms more arrived meanwhile
}

TEST(PulseInputStream, TimesAreMonotonicAndFailuresStayOnTheAudioThread) {
  auto rig = start_rig(PulseScript::speaker_and_mic("float32le", 48000, 1));
  ASSERT_TRUE(rig.ok());
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  auto mic = host->default_input();
  ASSERT_TRUE(mic.ok() && mic->has_value());
  auto config = host->default_input_config(**mic);
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->format, ad::SampleFormat::F32);

  struct Seen {
    std::int64_t stamp_ns;
    std::int64_t duration_ns;
    std::int64_t now_ns;
  };
  std::mutex m;
  std::vector<Seen> seen;
  std::atomic<int> calls{0};
  auto stream = host->build_input_stream(
      **mic, *config,
      [&](const void*, std::size_t, const ad::InputBufferTime& t) {
        // A buffer can come without a stamp. It still counts as a call but is left out of the
        // timing checks.
        if (t.stamp_ns) {
          std::lock_guard l(m);
          seen.push_back({*t.stamp_ns, t.duration_ns, ad::monotonic_now_ns()});
        }
        ++calls;
        throw std::runtime_error("a failing callback");  // must not leave the audio thread
      },
      [](std::string_view) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  std::this_thread::sleep_for(500ms);
  // The callback refers to locals of this test, so the stream is dropped before they are. The
  // count read next must then stay still.
  stream->reset();
  const int final_calls = calls.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), final_calls);  // nothing runs once the stream is dropped

  std::lock_guard l(m);
  ASSERT_GE(seen.size(), 20u);
  std::int64_t covered_ns = 0;  // duration of every buffer before the last
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto age_ms = static_cast<double>(seen[i].now_ns - seen[i].stamp_ns) / 1e6;
    // Allows a stamp to lie up to 5 ms ahead of the clock reading taken in the callback.
    EXPECT_GE(age_ms, -5.0) << "buffer " << i;
    EXPECT_LT(age_ms, 250.0) << "buffer " << i;
    if (i > 0) {
      EXPECT_GT(seen[i].stamp_ns, seen[i - 1].stamp_ns) << "buffer " << i;
      // A stamp marks where its buffer begins, so the last duration is left out: stamps 0, 10 and
      // 20 ms with 10 ms buffers cover 20 ms, and the drift is 0.
      covered_ns += seen[i - 1].duration_ns;
    }
  }
  // Over the whole capture the stamps advance with the samples.
  const auto drift_ms =
      static_cast<double>(seen.back().stamp_ns - seen.front().stamp_ns - covered_ns) / 1e6;
  EXPECT_NEAR(drift_ms, 0.0, 15.0);
}

TEST(MicCapturePulse, LostServerIsLoggedAndTheCaptureKeepsItsSamples) {
  auto rig = start_rig();
  ASSERT_TRUE(rig.ok());
  std::mutex m;
  std::vector<std::string> logged;
  mc::set_log_sink([&](mc::LogLevel, std::string_view target, std::string_view message) {
    // The message may come from another thread while the test polls the list, so both sides take
    // this lock.
    std::lock_guard l(m);
    logged.push_back(std::string(target) + " " + std::string(message));
  });
  auto host = orvik_lib::platform_pulse::make_pulse_audio_host();
  mc::MicCaptureState state;
  ASSERT_TRUE(mc::start_mic_capture(*host, state).ok());
  std::this_thread::sleep_for(200ms);
  rig.player.reset();
  rig.daemon->stop();
  // Waits at most about 2 s, 200 rounds of 10 ms, and takes the lock only briefly so the sink can
  // get in.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard l(m);
      if (!logged.empty()) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  auto stopped = mc::stop_mic_capture(state, false, no_log_dir);
  // Removed ahead of the asserts below, which may return early, because the sink refers to locals
  // of this test.
  mc::set_log_sink(nullptr);
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // 4800 samples are 100 ms at 48000, half of the time the capture ran before the server went
  // away.
  EXPECT_GE(decode(*stopped).samples.size(), 4800u);
  std::lock_guard l(m);
  // A lost server is reported once, not again for each later event.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("orvik_lib::mic_capture mic capture error: ")) << logged[0];
}

TEST(PulseInputStream, AFailedStreamEndsTheStartWaitAtOnce) {
  auto daemon = start_daemon(PulseScript::speaker_and_mic());
  ASSERT_TRUE(daemon);
  auto connection = orvik_lib::platform_pulse::Connection::open();
  ASSERT_TRUE(connection.ok()) << connection.error();
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = 48000;
  spec.channels = 1;
  // No callbacks are needed, as this stream is refused before it can deliver a buffer.
  orvik_lib::platform_pulse::PulseInputStream stream(*connection, spec, nullptr, nullptr);
  // The server refuses the unknown source at once; only that refusal may end the wait,
  // long before the limit.
  const auto t0 = std::chrono::steady_clock::now();
  auto started = stream.start("no-such-source", 60s);
  const auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(started.ok());
  // At this level the error is PulseAudio's numeric code, not a text.
  EXPECT_EQ(started.error(), PA_ERR_NOENTITY);
  EXPECT_LT(waited, 20s);
}
