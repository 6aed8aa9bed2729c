// The capture core: conversions, capture times, per-buffer bookkeeping, start time and
// the reply block.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mic_capture/calibration_files.h"
#include "mic_capture/capture_buffer.h"
#include "mic_capture/capture_reply.h"
#include "mic_capture/input_stream.h"
#include "mic_capture/log.h"

namespace mc = orvik_lib::mic_capture;

namespace {

// Checks the capture core with hand-made buffers, so no audio device is needed. Samples go through
// a conversion into a MicCaptureBuffer, which collects one channel and an estimate of the start
// time for each buffer. The later tests turn those estimates into a single start time and encode
// the samples as a reply block or a WAV file. The two readers here decode that block byte by byte,
// low byte first, so the checks do not depend on the host's byte order.
double f64_at(const wexel::Bytes& b, std::size_t at) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{b[at + i]} << (8 * i);
  return std::bit_cast<double>(w);
}

// Samples start at byte 16 of a reply, so sample i is read at 16 + 4 * i. The caller keeps at + 4
// within the block.
float f32_at(const wexel::Bytes& b, std::size_t at) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) w |= std::uint32_t{b[at + i]} << (8 * i);
  return std::bit_cast<float>(w);
}

}  // namespace

TEST(SampleConversion, FullScaleEnds) {
  EXPECT_EQ(mc::sample_from_i16(-32768), -1.0f);
  // The divisor is 32768 at both ends, so the top value stays one step below 1: 32767 / 32768 =
  // 0.999969482421875. Unsigned samples are first shifted down by 32768.
  EXPECT_EQ(mc::sample_from_i16(32767), 0.999969482421875f);
  EXPECT_EQ(mc::sample_from_u16(0), -1.0f);
  EXPECT_EQ(mc::sample_from_u16(32768), 0.0f);
  EXPECT_EQ(mc::sample_from_u16(65535), 0.999969482421875f);
  EXPECT_EQ(mc::sample_from_i32(2147483647), 1.0f);  // rounds to 2^31 first
  // The minimum is written as a subtraction because 2147483648 does not fit an int, so negating it
  // would not give an int constant.
  EXPECT_EQ(mc::sample_from_i32(-2147483647 - 1), -1.0f);
  EXPECT_EQ(mc::sample_from_f32(1.5f), 1.5f);  // not clamped
}

// With both clock readings present and a delay from 0 up to but not including 1000 ms, the capture
// time is the wall time less that delay. In every other case the buffer's own duration is
// subtracted instead, with a negative duration taken as 0. The clock readings are in nanoseconds,
// the results in milliseconds.
TEST(BufferCaptureTime, StampDelayOrDurationFallback) {
  const double wall = 1'700'000'000'000.0;
  const double now_ns = 5e12;
  struct Case {
    const char* name;
    std::optional<double> now;
    std::optional<double> stamp;
    double duration_ms;
    double expected;
  } cases[] = {
      {"delay 0 accepted", now_ns, now_ns, 10, wall},
      {"delay 999.9 accepted", now_ns, now_ns - 999.9e6, 10, wall - 999.9},
      {"delay 1000 falls back", now_ns, now_ns - 1000e6, 10, wall - 10},
      {"negative delay falls back", now_ns, now_ns + 0.1e6, 10, wall - 10},
      {"unreadable stamp falls back", now_ns, std::nullopt, 10, wall - 10},
      {"unusable host clock falls back", std::nullopt, now_ns, 10, wall - 10},
      {"negative duration counts 0", std::nullopt, std::nullopt, -3, wall},
  };
  for (const auto& c : cases) {
    // Doubles near 1.7e12 lie about 0.00024 apart, so a margin of 1e-6 in effect asks for the very
    // same double.
    EXPECT_NEAR(mc::buffer_capture_time_ms(c.now, c.stamp, c.duration_ms, wall), c.expected, 1e-6)
        << c.name;
  }
}

TEST(RecordInputBuffer, KeepsFirstChannelAndEstimatesFromEarlierSamples) {
  mc::MicCaptureBuffer b;
  b.sample_rate = 48000;
  b.input_latency_ms = 2.0;
  std::vector<float> stereo(960);  // 480 frames, left = frame index, right = -1
  for (std::size_t i = 0; i < 480; ++i) {
    stereo[2 * i] = static_cast<float>(i);
    stereo[2 * i + 1] = -1.0f;
  }
  for (int k = 0; k < 3; ++k) {
    // The count passed is in samples over both channels, 960 here, not in frames. A count of
    // frames would record only half of each buffer.
    mc::record_input_buffer<float>(b, 1000.0 + 10.0 * k, stereo.data(), stereo.size(), 2,
                                   mc::sample_from_f32);
  }
  ASSERT_TRUE(b.first_capture_ms);
  // The input latency comes off the arrival time: 1000 - 2 = 998. For the third buffer, 960 frames
  // were recorded before it, which is 20 ms at 48000, so 1020 - 2 - 20 gives 998 again.
  EXPECT_EQ(*b.first_capture_ms, 998.0);
  // Buffers arriving 10 ms apart, 10 ms long each: every one tells the same start.
  EXPECT_EQ(b.start_estimates_ms, (std::vector<double>{998.0, 998.0, 998.0}));
  ASSERT_EQ(b.mono_samples.size(), 1440u);
  for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(b.mono_samples[i], static_cast<float>(i));
}

TEST(RecordInputBuffer, ShortLastFrameAndEmptyBuffer) {
  mc::MicCaptureBuffer b;
  const std::vector<float> five = {1, 2, 3, 4, 5};  // two full stereo frames and one sample
  mc::record_input_buffer<float>(b, 50.0, nullptr, 0, 2, mc::sample_from_f32);
  EXPECT_EQ(b.first_capture_ms, 50.0);  // an empty buffer still sets the first time
  EXPECT_EQ(b.start_estimates_ms.size(), 1u);
  mc::record_input_buffer<float>(b, 60.0, five.data(), five.size(), 2, mc::sample_from_f32);
  // The lone fifth sample belongs to the first channel of an unfinished frame, so it is kept.
  EXPECT_EQ(b.mono_samples.to_vector(), (std::vector<float>{1, 3, 5}));
}

TEST(RecordInputBuffer, EstimatesStopAtTheBoundButSamplesGoOn) {
  mc::MicCaptureBuffer b;
  const float one = 0.5f;
  // One buffer more than the bound, with one sample each, so the two sizes checked below must
  // differ by exactly one.
  for (std::size_t k = 0; k < mc::kMaxStartEstimates + 1; ++k) {
    mc::record_input_buffer<float>(b, 1.0, &one, 1, 1, mc::sample_from_f32);
  }
  EXPECT_EQ(b.start_estimates_ms.size(), mc::kMaxStartEstimates);
  EXPECT_EQ(b.mono_samples.size(), mc::kMaxStartEstimates + 1);
}

// A capture longer than its reserved room: growing never moves the samples already
// recorded (so the audio thread never copies the whole capture under the lock), and the
// reply and the WAV file carry every sample in order across the store's growth.
TEST(RecordInputBuffer, GrowthMovesNothingAndKeepsEverySample) {
  mc::MicCaptureBuffer b;
  b.mono_samples.reserve(mc::kReservedSamples);
  std::vector<float> mono(480);
  std::vector<float> expected;
  const float* first = nullptr;
  // The division rounds down, and the 7 extra buffers more than make up for it, so the total
  // passes three times the reserved room and the store has to grow.
  const std::size_t buffers = 3 * mc::kReservedSamples / mono.size() + 7;  // ~30 s and a bit
  for (std::size_t k = 0; k < buffers; ++k) {
    for (std::size_t i = 0; i < mono.size(); ++i) {
      // Each sample gets its own value: whole numbers below 2^24 are exact in a float, and scaling
      // by a power of two keeps them exact. A lost, repeated or swapped sample therefore shows up.
      mono[i] = static_cast<float>(k * mono.size() + i) * 0x1p-24f;
    }
    mc::record_input_buffer<float>(b, 1000.0 + 10.0 * static_cast<double>(k), mono.data(),
                                   mono.size(), 1, mc::sample_from_f32);
    expected.insert(expected.end(), mono.begin(), mono.end());
    if (k == 0) first = &b.mono_samples[0];
    ASSERT_EQ(&b.mono_samples[0], first) << "the samples moved at buffer " << k;
  }
  ASSERT_EQ(b.mono_samples.size(), expected.size());
  EXPECT_EQ(b.mono_samples.to_vector(), expected);

  const auto bytes = mc::encode_capture_reply(12.5, 48000.0, b.mono_samples);
  ASSERT_EQ(bytes.size(), 16u + 4 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(f32_at(bytes, 16 + 4 * i), expected[i]) << "sample " << i;
  }
  const auto wav = mc::encode_calibration_wav(b.mono_samples, 48000.0);
  ASSERT_EQ(wav.size(), 44u + 4 * expected.size());
  // Past their headers, 44 bytes in the WAV file and 16 in the reply, both carry the same sample
  // bytes.
  EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), bytes.begin() + 16));
}

TEST(DataCallback, ConvertsEachAcceptedFormat) {
  using orvik_lib::audio_device::SampleFormat;
  // Each array holds two stereo frames, so only elements 0 and 2 may reach the result: 16384
  // becomes 0.5 and -1073741824 becomes -0.5. The second-channel values would stand out if they
  // were picked up.
  const std::int16_t i16[] = {-32768, 0, 16384, 7};
  const std::uint16_t u16[] = {0, 9, 65535, 9};
  const std::int32_t i32[] = {2147483647, 0, -1073741824, 0};
  const float f32[] = {1.5f, 0.0f, -0.25f, 0.0f};
  struct Case {
    SampleFormat format;
    const void* data;
    std::vector<float> expected;
  } cases[] = {
      {SampleFormat::I16, i16, {-1.0f, 0.5f}},
      {SampleFormat::U16, u16, {-1.0f, 0.999969482421875f}},
      {SampleFormat::I32, i32, {1.0f, -0.5f}},
      {SampleFormat::F32, f32, {1.5f, -0.25f}},
  };
  for (const auto& c : cases) {
    auto shared = std::make_shared<mc::SharedCaptureBuffer>();
    auto fn = mc::input_data_callback(shared, c.format, 2);
    ASSERT_TRUE(fn) << orvik_lib::audio_device::sample_format_name(c.format);
    (*fn)(c.data, 4, {});
    EXPECT_EQ(shared->data.mono_samples.to_vector(), c.expected)
        << orvik_lib::audio_device::sample_format_name(c.format);
  }
  // These formats have no conversion, and the missing callback is how the caller learns of it
  // before a stream is built.
  for (auto format : {SampleFormat::I8, SampleFormat::I24, SampleFormat::U8, SampleFormat::F64}) {
    EXPECT_FALSE(mc::input_data_callback(std::make_shared<mc::SharedCaptureBuffer>(), format, 1));
  }
}

TEST(DataCallback, FailureIsLoggedAndLaterBuffersAreSkipped) {
  std::vector<std::string> logged;
  mc::set_log_sink([&](mc::LogLevel level, std::string_view target, std::string_view message) {
    EXPECT_EQ(level, mc::LogLevel::Warn);
    EXPECT_EQ(target, "orvik_lib::mic_capture");
    logged.emplace_back(message);
  });
  mc::SharedCaptureBuffer shared;
  mc::record_guarded(
      shared, 0.0, [](mc::MicCaptureBuffer&, double) { throw std::runtime_error("out of room"); });
  EXPECT_TRUE(shared.broken);
  EXPECT_EQ(logged, (std::vector<std::string>{"mic capture error: out of room"}));
  const float sample = 0.25f;
  // Once broken is set, a good buffer leaves no trace: neither its sample nor a first capture time
  // is stored.
  mc::on_input_data_f32(shared, 1, &sample, 1, {});
  EXPECT_TRUE(shared.data.mono_samples.empty());
  EXPECT_FALSE(shared.data.first_capture_ms);
  // The sink holds a reference to the local list, so it has to be removed before the list goes out
  // of scope.
  mc::set_log_sink(nullptr);
}

// The estimates are ordered and the one at index size / 2 is taken, so an even count gives the
// upper of the middle two: 5, 1, 3, 2 sorts to 1, 2, 3, 5 and yields 3. These NaNs sort after
// every number, so 2, NaN, NaN, 1 yields NaN.
TEST(CaptureStartTime, UpperMedianOfEstimatesUnderATotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> estimates;
    double expected;
  } cases[] = {
      {{5, 1, 3, 2}, 3},        {{7}, 7}, {{4, 9}, 9}, {{nan, 1, 3}, 3}, {{2, nan, nan, 1}, nan},
      {{nan, 8, nan, 6, 4}, 8},
  };
  for (const auto& c : cases) {
    mc::MicCaptureBuffer b;
    // Differs from every expected value, so a result taken from here instead of from the estimates
    // would fail.
    b.first_capture_ms = 0.0;
    b.start_estimates_ms = c.estimates;
    const double got = mc::capture_start_time_ms(b);
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
  // With no estimates at all, the first capture time is the answer.
  mc::MicCaptureBuffer only_first;
  only_first.first_capture_ms = 42.5;
  EXPECT_EQ(mc::capture_start_time_ms(only_first), 42.5);
}

TEST(CaptureReply, LittleEndianStartRateAndSamples) {
  const mc::SampleStore samples = {0.5f, -1.0f, 3.25f};
  const auto bytes = mc::encode_capture_reply(1'700'000'000'123.456, 44100.0, samples);
  ASSERT_EQ(bytes.size(), 16u + 4 * samples.size());
  EXPECT_EQ(f64_at(bytes, 0), 1'700'000'000'123.456);
  EXPECT_EQ(f64_at(bytes, 8), 44100.0);
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(f32_at(bytes, 16 + 4 * i), samples[i]);
  EXPECT_EQ(bytes[8 + 7], 0x40);  // the rate's sign-and-exponent byte comes last
  EXPECT_EQ(mc::encode_capture_reply(0, 48000, {}).size(), 16u);
}
