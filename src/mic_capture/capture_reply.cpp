/*
 * Picks one start time from the estimates gathered during a capture and packs it with the samples
 * into the byte block sent to the page.
 */
#include "mic_capture/capture_reply.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace orvik_lib::mic_capture {

namespace {

template <class Word>
void put_le(wexel::Bytes& out, Word w) {
  for (std::size_t i = 0; i < sizeof(Word); ++i) {
    out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
}

// Numbers in ascending order, every NaN after them: a total order for sorting.
bool before(double a, double b) {
  // A NaN compares false with every number, which would break the strict weak ordering
  // std::stable_sort requires; here two NaNs rank as equal.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

double capture_start_time_ms(const MicCaptureBuffer& buffer) {
  if (buffer.start_estimates_ms.empty()) return buffer.first_capture_ms.value_or(0.0);
  std::vector<double> sorted = buffer.start_estimates_ms;
  std::stable_sort(sorted.begin(), sorted.end(), before);
  // For 10, 12, 13 and 40 the index is 2, giving 13, so the outlying 40 has no pull on the result.
  return sorted[sorted.size() / 2];
}

wexel::Bytes encode_capture_reply(double start_ms, double sample_rate, const SampleStore& samples) {
  wexel::Bytes out;
  out.reserve(16 + 4 * samples.size());
  put_le(out, std::bit_cast<std::uint64_t>(start_ms));
  put_le(out, std::bit_cast<std::uint64_t>(sample_rate));
  samples.for_each_span([&](std::span<const float> span) {
    for (float s : span) put_le(out, std::bit_cast<std::uint32_t>(s));
  });
  return out;
}

}  // namespace orvik_lib::mic_capture
