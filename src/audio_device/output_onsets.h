// Where sounds begin in a recording of the program's own output, as the sound server played
// it: the times that tell the page when its clicks were heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace orvik_lib::audio_device {

// Finds the onsets in a mono recording fed in order. A sound begins where the signal rises
// above a floor after at least `kQuietMs` below it; its onset is the first sample that
// reaches an eighth of the sound's peak over its first `kRiseMs`: where its rise is heard,
// whatever its volume. The floor is taken at the level the stream was played: a stream that
// the server turns down is recorded that much quieter, and its sounds are found as well.
class OnsetFinder {
 public:
  // -54 dB below the level the program played at: far above a silent output's hiss and
  // the steady output that keeps a stream from falling silent (-120 dB).
  static constexpr double kFloor = 0.002;
  static constexpr double kQuietMs = 30.0;
  static constexpr double kRiseMs = 25.0;
  static constexpr std::size_t kKept = 64;

  explicit OnsetFinder(double rate_hz);

  // Takes the next `count` samples.
  void feed(const float* samples, std::size_t count);
  // The gain the recorded stream is played at (its volume on the server, 1 at full volume):
  // the floor follows it. A gain that is not above 0 leaves the floor as it was.
  void set_gain(double gain);
  // The latest onsets found, as sample positions counted from the first sample fed, oldest
  // first.
  std::vector<std::int64_t> onsets() const { return {onsets_.begin(), onsets_.end()}; }
  // How many samples were fed.
  std::int64_t fed() const { return fed_; }
  // How many onsets were found in all.
  std::int64_t found() const { return found_; }

 private:
  void finish_rise();

  float floor_ = static_cast<float>(kFloor);
  std::int64_t found_ = 0;
  std::int64_t quiet_needed_;  // samples
  std::int64_t rise_length_;   // samples
  std::int64_t quiet_run_;     // samples below the floor so far
  std::int64_t fed_ = 0;
  bool rising_ = false;
  std::int64_t rise_start_ = 0;
  std::vector<float> rise_;  // magnitudes of the sound's first samples
  std::deque<std::int64_t> onsets_;
};

}  // namespace orvik_lib::audio_device
