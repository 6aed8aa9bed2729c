#include "audio_device/output_onsets.h"

#include <algorithm>
#include <cmath>

namespace orvik_lib::audio_device {

OnsetFinder::OnsetFinder(double rate_hz)
    : quiet_needed_(static_cast<std::int64_t>(std::ceil(kQuietMs * rate_hz / 1000.0))),
      rise_length_(
          std::max<std::int64_t>(1, static_cast<std::int64_t>(kRiseMs * rate_hz / 1000.0))),
      quiet_run_(quiet_needed_) {}

void OnsetFinder::feed(const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, ++fed_) {
    const float level = std::fabs(samples[i]);
    if (rising_) {
      rise_.push_back(level);
      if (static_cast<std::int64_t>(rise_.size()) >= rise_length_) finish_rise();
      continue;
    }
    if (!(level >= floor_)) {  // also NaN
      ++quiet_run_;
      continue;
    }
    if (quiet_run_ >= quiet_needed_) {
      rising_ = true;
      rise_start_ = fed_;
      rise_.assign(1, level);
    }
    quiet_run_ = 0;
  }
}

void OnsetFinder::set_gain(double gain) {
  // Below -200 dB nothing can be told from a float recording's rounding.
  if (gain > 0.0) floor_ = static_cast<float>(kFloor * std::max(gain, 1e-10));
}

void OnsetFinder::finish_rise() {
  const float peak = *std::max_element(rise_.begin(), rise_.end());
  const auto onset =
      std::find_if(rise_.begin(), rise_.end(), [&](float level) { return level >= peak / 8.0F; });
  onsets_.push_back(rise_start_ + (onset - rise_.begin()));
  ++found_;
  if (onsets_.size() > kKept) onsets_.pop_front();
  // The rest of the sound holds the quiet run at 0 until it falls below the floor.
  quiet_run_ = rise_.back() >= floor_ ? 0 : 1;
  rising_ = false;
  rise_.clear();
}

}  // namespace orvik_lib::audio_device
