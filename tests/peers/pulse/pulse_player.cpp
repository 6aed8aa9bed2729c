#include "peers/pulse/pulse_player.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace quillan_test {

using namespace std::chrono_literals;

namespace {

double now_ms(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return (static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9) * 1000.0;
}

// Polls `ready` under the loop lock until it answers true or false, or 5 s pass.
template <class Ready>
bool poll_until(pa_threaded_mainloop* loop, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    pa_threaded_mainloop_lock(loop);
    const std::optional<bool> answer = ready();
    pa_threaded_mainloop_unlock(loop);
    if (answer) return *answer;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// `clock` less the wall clock, read where no preemption split the readings.
double clock_less_wall_ms(clockid_t clock) {
  double best = 0.0;
  double narrowest = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double before = now_ms(clock);
    const double wall = now_ms(CLOCK_REALTIME);
    const double after = now_ms(clock);
    if (after - before < narrowest) {
      narrowest = after - before;
      best = (before + after) / 2.0 - wall;
    }
  }
  return best;
}

}  // namespace

std::unique_ptr<PulsePlayer> PulsePlayer::start(std::uint32_t rate, std::uint8_t channels,
                                                std::string* error, const std::string& sink,
                                                std::uint32_t buffer_ms) {
  std::unique_ptr<PulsePlayer> p(new PulsePlayer());
  p->rate_ = rate;
  p->channels_ = channels;
  p->loop_ = pa_threaded_mainloop_new();
  p->context_ = pa_context_new(pa_threaded_mainloop_get_api(p->loop_), "quillan-test-player");
  pa_context_connect(p->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
  pa_threaded_mainloop_start(p->loop_);
  auto* ctx = p->context_;
  if (!poll_until(p->loop_, [ctx]() -> std::optional<bool> {
        const auto s = pa_context_get_state(ctx);
        if (s == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(s)) return false;
        return std::nullopt;
      })) {
    if (error) *error = "player cannot connect";
    return nullptr;
  }
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, channels};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_ms * 1000ULL, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  pa_threaded_mainloop_lock(p->loop_);
  p->stream_ = pa_stream_new(p->context_, "quillan-test-signal", &spec, nullptr);
  pa_stream_set_write_callback(p->stream_, &PulsePlayer::on_write, p.get());
  pa_stream_connect_playback(
      p->stream_, sink.empty() ? nullptr : sink.c_str(), &attr,
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                     PA_STREAM_INTERPOLATE_TIMING),
      nullptr, nullptr);
  pa_threaded_mainloop_unlock(p->loop_);
  auto* stream = p->stream_;
  if (!poll_until(p->loop_, [stream]() -> std::optional<bool> {
        const auto s = pa_stream_get_state(stream);
        if (s == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(s)) return false;
        return std::nullopt;
      })) {
    if (error) *error = "player stream did not start";
    return nullptr;
  }
  // A new null sink renders its first block at its longest latency; once the stream
  // has been asked for more than its first fill, the sink runs at the stream's pace.
  const std::size_t first_fill = rate * buffer_ms / 1000;
  auto* player = p.get();
  if (!poll_until(p->loop_, [player, first_fill]() -> std::optional<bool> {
        if (player->stream_frames_ >= 3 * first_fill) return true;
        return std::nullopt;
      })) {
    if (error) *error = "the sink does not consume the player's stream";
    return nullptr;
  }
  return p;
}

PulsePlayer::~PulsePlayer() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulsePlayer::on_write(pa_stream* stream, std::size_t bytes, void* self) {
  auto* p = static_cast<PulsePlayer*>(self);
  std::vector<float> chunk(bytes / sizeof(float), 0.0f);
  for (float& s : chunk) {
    if (p->position_ < p->signal_.size()) s = p->signal_[p->position_++];
  }
  p->stream_frames_ += chunk.size() / p->channels_;
  pa_stream_write(stream, chunk.data(), chunk.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  if (!p->timing_asked_) {
    if (auto* asked = pa_stream_update_timing_info(stream, &PulsePlayer::on_timing, p)) {
      pa_operation_unref(asked);
      p->timing_asked_ = true;
    }
  }
}

void PulsePlayer::play(std::vector<float> interleaved) {
  pa_threaded_mainloop_lock(loop_);
  signal_ = std::move(interleaved);
  position_ = 0;
  signal_start_ = stream_frames_;
  pa_threaded_mainloop_unlock(loop_);
}

void PulsePlayer::wait_until_played(std::chrono::milliseconds after) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    pa_threaded_mainloop_lock(loop_);
    const bool written = position_ >= signal_.size();
    pa_threaded_mainloop_unlock(loop_);
    if (written || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(after);
}

std::optional<double> PulsePlayer::played_wall_ms(std::size_t frame) {
  return played_ms(frame, CLOCK_REALTIME);
}

std::optional<double> PulsePlayer::played_monotonic_ms(std::size_t frame) {
  return played_ms(frame, CLOCK_MONOTONIC);
}

std::uint32_t PulsePlayer::index() {
  pa_threaded_mainloop_lock(loop_);
  const std::uint32_t index = pa_stream_get_index(stream_);
  pa_threaded_mainloop_unlock(loop_);
  return index;
}

void PulsePlayer::on_timing(pa_stream* stream, int success, void* self) {
  auto* p = static_cast<PulsePlayer*>(self);
  p->timing_asked_ = false;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (!success || timing == nullptr || timing->read_index_corrupt || !timing->synchronized_clocks ||
      timing->timestamp.tv_sec == 0) {
    return;
  }
  const double answered = static_cast<double>(timing->timestamp.tv_sec) * 1000.0 +
                          static_cast<double>(timing->timestamp.tv_usec) / 1000.0;
  const double asked = answered - static_cast<double>(timing->transport_usec) / 1000.0;
  const double frame_ms = 1000.0 / static_cast<double>(p->rate_);
  const auto taken =
      static_cast<std::size_t>(std::max<std::int64_t>(timing->read_index, 0) /
                               static_cast<std::int64_t>(p->channels_ * sizeof(float)));
  // The sink took frame `taken` at that moment, and plays it after its latency.
  const double until_frame_zero =
      static_cast<double>(timing->sink_usec) / 1000.0 - static_cast<double>(taken) * frame_ms;
  p->answers_.push_back({asked + until_frame_zero, answered + until_frame_zero, taken});
  if (p->answers_.size() > 4000) p->answers_.erase(p->answers_.begin(), p->answers_.begin() + 1000);
}

std::optional<double> PulsePlayer::played_ms(std::size_t frame, clockid_t clock) {
  // Each answer of the server tells, as of one moment in the sink's thread, how much of the
  // stream the sink had taken and its latency; that moment lies after the request was sent
  // and before the answer was stamped. So each answer bounds from both sides when a frame is
  // played, and together the answers of the 300 ms after the frame was taken pin it down to
  // the quickest answer's spread, however late a busy machine lets the player take them in.
  // (The library's smoothed clock fits a drift to the answers as they are taken in and runs
  // off by milliseconds; an answer read long after the frame can tell of a later underrun.)
  const std::size_t at = signal_start_ + frame;
  const std::size_t until = at + rate_ * 3 / 10;
  poll_until(loop_, [&]() -> std::optional<bool> {
    if (!answers_.empty() && answers_.back().taken >= until) return true;
    return std::nullopt;
  });
  double earliest = -1e300;  // the latest of the lower bounds
  double latest = 1e300;     // the earliest of the upper bounds
  pa_threaded_mainloop_lock(loop_);
  for (const auto& answer : answers_) {
    if (answer.taken < at) continue;
    if (answer.taken > until && latest < 1e299) break;
    // Bounds that no longer meet tell that the stream's timing moved (an underrun) since.
    if (answer.frame_zero_earliest > latest || answer.frame_zero_latest < earliest) break;
    earliest = std::max(earliest, answer.frame_zero_earliest);
    latest = std::min(latest, answer.frame_zero_latest);
  }
  pa_threaded_mainloop_unlock(loop_);
  if (latest > 1e299) return std::nullopt;
  const double frame_ms = static_cast<double>(at) * 1000.0 / static_cast<double>(rate_);
  return (earliest + latest) / 2.0 + frame_ms + clock_less_wall_ms(clock);
}

}  // namespace quillan_test
