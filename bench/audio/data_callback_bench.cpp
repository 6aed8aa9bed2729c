// Cost of the capture's data callback for one 480-frame input buffer (10 ms at 48 kHz),
// timed call by call: the median and the 99th percentile are reported as counters.
// The callback takes only the capture buffer's lock; MicCaptureState is not reachable
// from it at all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "audio_device/audio_clock.h"
#include "mic_capture/input_stream.h"

namespace mc = orvik_lib::mic_capture;
namespace ad = orvik_lib::audio_device;

namespace {

template <class Sample>
void run(benchmark::State& state, ad::SampleFormat format, Sample value) {
  const std::uint16_t channels = 2;
  const std::size_t frames = 480;
  std::vector<Sample> samples(frames * channels, value);
  auto buffer = std::make_shared<mc::SharedCaptureBuffer>();
  buffer->data.mono_samples.reserve(mc::kReservedSamples);
  auto callback = *mc::input_data_callback(buffer, format, channels);
  std::vector<double> costs_ns;
  costs_ns.reserve(1 << 20);
  std::size_t calls = 0;
  for (auto _ : state) {
    const ad::InputBufferTime time{ad::monotonic_now_ns() - 5'000'000, 10'000'000};
    const auto t0 = std::chrono::steady_clock::now();
    callback(samples.data(), samples.size(), time);
    const auto t1 = std::chrono::steady_clock::now();
    if (costs_ns.size() < costs_ns.capacity()) {
      costs_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    if (++calls % 1000 == 0) {  // keep memory flat: one 10 s capture at a time
      std::lock_guard lock(buffer->lock);
      buffer->data.mono_samples.clear();
      buffer->data.start_estimates_ms.clear();
    }
  }
  std::sort(costs_ns.begin(), costs_ns.end());
  if (!costs_ns.empty()) {
    state.counters["median_us"] = costs_ns[costs_ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = costs_ns[costs_ns.size() * 99 / 100] / 1000.0;
  }
}

// A long capture without clearing: the callbacks of 10 minutes of stereo 48 kHz audio in a
// row, as the buffer grows past its reserved room. The longest call is what the audio
// thread can be held up by a growth of the sample store under the lock.
void BM_DataCallbackTenMinuteCapture(benchmark::State& state) {
  const std::uint16_t channels = 2;
  const std::size_t frames = 480;
  const std::size_t calls = 10 * 60 * 100;
  std::vector<float> samples(frames * channels, 0.25f);
  double longest_us = 0;
  double total_us = 0;
  for (auto _ : state) {
    auto buffer = std::make_shared<mc::SharedCaptureBuffer>();
    buffer->data.mono_samples.reserve(mc::kReservedSamples);
    auto callback = *mc::input_data_callback(buffer, ad::SampleFormat::F32, channels);
    for (std::size_t i = 0; i < calls; ++i) {
      const ad::InputBufferTime time{ad::monotonic_now_ns() - 5'000'000, 10'000'000};
      const auto t0 = std::chrono::steady_clock::now();
      callback(samples.data(), samples.size(), time);
      const auto us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      longest_us = std::max(longest_us, us);
      total_us += us;
    }
  }
  state.counters["longest_us"] = longest_us;
  state.counters["mean_us"] = total_us / static_cast<double>(calls * state.iterations());
}

void BM_DataCallbackF32Stereo480(benchmark::State& state) {
  run<float>(state, ad::SampleFormat::F32, 0.25f);
}
void BM_DataCallbackI16Stereo480(benchmark::State& state) {
  run<std::int16_t>(state, ad::SampleFormat::I16, std::int16_t{1234});
}

}  // namespace

BENCHMARK(BM_DataCallbackF32Stereo480);
BENCHMARK(BM_DataCallbackI16Stereo480);
BENCHMARK(BM_DataCallbackTenMinuteCapture)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
