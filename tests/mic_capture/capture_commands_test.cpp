// The capture commands over an in-memory audio host.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "audio_device/audio_clock.h"
#include "mic_capture/commands.h"
#include "mic_capture/fake_audio_host.h"
#include "mic_capture/temp_dir.h"

namespace mc = orvik_lib::mic_capture;
namespace ad = orvik_lib::audio_device;
namespace fs = std::filesystem;
using quillan_test::FakeAudioHost;
using quillan_test::TempDir;

namespace {

// Reads a little-endian binary64. In the reply the start time is at offset 0 and the sample rate
// at offset 8.
double f64_at(const wexel::Bytes& b, std::size_t at) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{b[at + i]} << (8 * i);
  return std::bit_cast<double>(w);
}
std::vector<float> samples_of(const wexel::Bytes& b) {
  std::vector<float> out;
  // Samples follow the two 8-byte numbers. The bound leaves out an incomplete last sample, and
  // tests that care about the exact length check the size themselves.
  for (std::size_t at = 16; at + 4 <= b.size(); at += 4) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4; ++i) w |= std::uint32_t{b[at + i]} << (8 * i);
    out.push_back(std::bit_cast<float>(w));
  }
  return out;
}

// A resolver that fails, used by default so that a stop cannot write a file unless the test passes
// a real folder.
mc::ResolveLogDir no_log_dir() {
  return [] { return wexel::Result<fs::path>(wexel::err("no home directory")); };
}

class CaptureCommands : public ::testing::Test {
 protected:
  FakeAudioHost host;
  mc::MicCaptureState state;

  // A failed ASSERT leaves only this helper, not the test that called it.
  void start_ok() {
    auto r = mc::start_mic_capture(host, state);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->is_null());
  }
  wexel::Result<wexel::Bytes> stop(std::optional<bool> debug = std::nullopt,
                                   mc::ResolveLogDir dir = no_log_dir()) {
    return mc::stop_mic_capture(state, debug, dir);
  }
};

}  // namespace

TEST_F(CaptureCommands, StartCaptureStopAnswersTheBlock) {
  // Two channels, so samples arrive in pairs. Only the first of each pair is kept, which is why
  // the 9.0 values below must not appear in the reply.
  host.config = ad::StreamConfig{2, 44100, ad::SampleFormat::F32};
  const double before = ad::wall_clock_ms();
  start_ok();
  EXPECT_EQ(host.alive_streams(), 1u);
  host.deliver({0.5f, 9.0f, -0.5f, 9.0f});
  host.deliver({0.25f, 9.0f});
  auto reply = stop();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Three frames in two deliveries give 16 + 12 = 28 bytes.
  EXPECT_EQ(reply->size(), 16u + 4 * 3);
  EXPECT_EQ(f64_at(*reply, 8), 44100.0);  // the stream's rate, not the placeholder
  EXPECT_EQ(samples_of(*reply), (std::vector<float>{0.5f, -0.5f, 0.25f}));
  const double start = f64_at(*reply, 0);
  EXPECT_GE(start, before - 1.0);
  EXPECT_LE(start, ad::wall_clock_ms());
  EXPECT_EQ(host.alive_streams(), 0u);  // the stream stops before the buffer is read
}

TEST_F(CaptureCommands, StopWithoutCaptureOrWithoutAudio) {
  auto idle = stop();
  ASSERT_FALSE(idle.ok());
  EXPECT_EQ(idle.error(), "not recording");

  start_ok();
  // A capture without audio answers an error, but it still ends: the next stop finds no session.
  auto silent = stop();  // no buffer arrived
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "nomic");
  auto again = stop();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "not recording");
}

TEST_F(CaptureCommands, SecondStartReplacesTheFirstCapture) {
  start_ok();
  host.deliver({1.0f, 1.0f});
  start_ok();
  EXPECT_EQ(host.alive_streams(), 1u);  // the first stream was stopped
  host.deliver({2.0f, 2.0f});
  auto reply = stop();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The 1.0 from the first capture must be gone. A new start begins with an empty buffer.
  EXPECT_EQ(samples_of(*reply), (std::vector<float>{2.0f}));
}

TEST_F(CaptureCommands, StartFailuresLeaveARunningCaptureAlone) {
  start_ok();
  host.deliver({0.75f, 0.0f});

  struct Case {
    const char* name;
    std::function<void(FakeAudioHost&)> arrange;
    std::string error;
  } cases[] = {
      {"no microphone", [](FakeAudioHost& h) { h.input.reset(); }, "nomic"},
      {"audio system unreachable", [](FakeAudioHost& h) { h.unreachable = "Connection refused"; },
       "Connection refused"},
      {"24-bit device",
       [](FakeAudioHost& h) {
         h.config = ad::StreamConfig{1, 48000, ad::SampleFormat::I24};
       },
       "unsupported sample format I24"},
      {"8-bit device",
       [](FakeAudioHost& h) {
         h.config = ad::StreamConfig{1, 48000, ad::SampleFormat::U8};
       },
       "unsupported sample format U8"},
      {"no configuration", [](FakeAudioHost& h) { h.config = wexel::err("device gone"); },
       "device gone"},
      {"stream not built", [](FakeAudioHost& h) { h.build_error = "refused"; }, "refused"},
      {"stream does not play", [](FakeAudioHost& h) { h.play_error = "cannot play"; },
       "cannot play"},
  };
  for (const auto& c : cases) {
    // Each failure gets its own host, but the state is shared with the running capture, so a start
    // that cleared the state too early would be noticed.
    FakeAudioHost failing;
    c.arrange(failing);
    auto r = mc::start_mic_capture(failing, state);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    // Also covers the stream that was built but would not play: it has to be released on the error
    // path.
    EXPECT_EQ(failing.alive_streams(), 0u) << c.name;
  }
  // The first stream must still be connected to the same buffer, so this sample joins the one
  // delivered before the failures.
  host.deliver({0.5f, 0.0f});
  auto reply = stop();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(samples_of(*reply), (std::vector<float>{0.75f, 0.5f}));
}

TEST_F(CaptureCommands, InputLatencyEstimateIsSubtractedWhenInBounds) {
  // The first case adds 480, 48 and 96 frames and skips the 999999: 624 / 48000 s = 13 ms. The
  // second gives 14400 / 48000 s = 300 ms, which is rejected and counts as 0, not as a clamped
  // value.
  struct Case {
    std::optional<ad::LatencyTerms> terms;
    double latency_ms;
  } cases[] = {
      {ad::LatencyTerms{48000, 480, 48, 999'999, 96}, 13.0},  // the buffer term is left out
      {ad::LatencyTerms{48000, 14400, 0, 0, 0}, 0.0},         // 300 ms is out of bounds
      {ad::LatencyTerms{0, 480, 0, 0, 0}, 0.0},               // no rate
      {std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    host.input_terms = c.terms;
    start_ok();
    // Released at the end of each pass, before the next start replaces the session.
    std::lock_guard lock(state.lock);
    EXPECT_EQ(state.session->buffer->data.input_latency_ms, c.latency_ms);
  }
  // The estimate moves the start time back: a buffer captured "now" started 13 ms ago.
  host.input_terms = ad::LatencyTerms{48000, 624, 0, 0, 0};
  start_ok();
  const double now = ad::wall_clock_ms();
  host.deliver({0.0f, 0.0f}, ad::InputBufferTime{ad::monotonic_now_ns(), 0});
  auto reply = stop();
  ASSERT_TRUE(reply.ok());
  // The tolerance covers the time that passes between reading the wall clock and taking the
  // capture time.
  EXPECT_NEAR(f64_at(*reply, 0), now - 13.0, 5.0);
}

TEST_F(CaptureCommands, BrokenBufferAnswersThePoisonedText) {
  start_ok();
  host.deliver({0.1f, 0.1f});
  {
    std::lock_guard lock(state.lock);
    // Marks the buffer as broken while samples are present, so the error must come from the flag
    // and not from an empty capture.
    state.session->buffer->broken = true;
  }
  auto reply = stop();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "poisoned lock: another task failed inside");
}

TEST_F(CaptureCommands, DebugWritesTheWavOnlyWhenAskedAndNeverFailsTheReply) {
  TempDir tmp;
  const auto logs = tmp.path() / "logs";
  const mc::ResolveLogDir dir = [&] { return wexel::Result<fs::path>(logs); };
  const auto wav = logs / "button-calibration-last.wav";
  // An absent flag and an explicit false have to behave alike.
  for (std::optional<bool> debug : {std::optional<bool>(), std::optional<bool>(false)}) {
    start_ok();
    host.deliver({0.5f, 0.0f});
    ASSERT_TRUE(stop(debug, dir).ok());
    EXPECT_FALSE(fs::exists(wav));
  }
  start_ok();
  host.deliver({0.5f, 0.0f, 0.25f, 0.0f});
  ASSERT_TRUE(stop(true, dir).ok());
  // Two frames of two channels give two stored samples, so 8 bytes follow the header.
  EXPECT_EQ(fs::file_size(wav), 44u + 8u);

  start_ok();
  host.deliver({0.5f, 0.0f});
  auto no_dir = stop(true, no_log_dir());
  ASSERT_TRUE(no_dir.ok());
  // The folder cannot be resolved, yet the reply is complete: 16 bytes and one sample.
  EXPECT_EQ(no_dir->size(), 20u);
}
