// A playback stream for tests: plays silence into the default sink from the start (a
// sink with a running stream keeps a short latency), a known signal once when asked,
// and tells when each frame of that signal is played.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillan_test {

class PulsePlayer {
 public:
  // A float32 stream of `channels` at `rate`, playing silence into `sink` (empty: the
  // default sink) with a buffer of `buffer_ms`. Waits until it runs.
  static std::unique_ptr<PulsePlayer> start(std::uint32_t rate, std::uint8_t channels,
                                            std::string* error, const std::string& sink = "",
                                            std::uint32_t buffer_ms = 20);
  // Plays `interleaved` frames once, right after what was written so far.
  void play(std::vector<float> interleaved);
  ~PulsePlayer();
  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

  // Wall-clock milliseconds at which frame `frame` of the signal is played, from the
  // server's timing answers of the moments after the sink took it (within a fraction of a
  // millisecond, on a busy machine too); waits up to 5 s for those moments; none when the
  // server did not tell.
  std::optional<double> played_wall_ms(std::size_t frame);
  // The same on the monotonic clock (CLOCK_MONOTONIC).
  std::optional<double> played_monotonic_ms(std::size_t frame);
  // The server's index of the stream.
  std::uint32_t index();
  // Waits until the whole signal was handed over and `after` more has passed.
  void wait_until_played(std::chrono::milliseconds after);

 private:
  PulsePlayer() = default;
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);
  static void on_timing(pa_stream* stream, int success, void* self);
  std::optional<double> played_ms(std::size_t frame, clockid_t clock);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<float> signal_;
  std::uint32_t rate_ = 0;
  std::uint8_t channels_ = 0;
  // Under the loop lock (the loop thread holds it in callbacks):
  std::size_t position_ = 0;       // next sample of the signal
  std::size_t stream_frames_ = 0;  // frames written to the stream so far
  std::size_t signal_start_ = 0;   // stream frame at which the signal begins
  // What each of the server's timing answers, asked for as the stream is fed, bounds.
  struct Answer {
    double frame_zero_earliest;  // wall-clock ms at which stream frame 0 is played, at the
    double frame_zero_latest;    // earliest and the latest
    std::size_t taken;           // the frames the sink had taken by then
  };
  std::vector<Answer> answers_;
  bool timing_asked_ = false;
};

}  // namespace quillan_test
