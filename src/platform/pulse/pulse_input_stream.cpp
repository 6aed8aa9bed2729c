#include "platform/pulse/pulse_input_stream.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace orvik_lib::platform_pulse {

namespace {

constexpr const char* kStreamName = "Quillan microphone";
// Shown in the system's list of recording streams while a game plays: it hears only the
// program's own sounds, to time them.
constexpr const char* kMonitorName = "Quillan 自身声音计时（只听本程序发出的声音）";

std::int64_t clock_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }

// The monotonic clock less the wall clock, read where no preemption split the readings.
std::int64_t monotonic_less_wall_ns() {
  std::int64_t best = 0;
  std::int64_t narrowest = std::numeric_limits<std::int64_t>::max();
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = monotonic_ns();
    const std::int64_t wall = clock_ns(CLOCK_REALTIME);
    const std::int64_t after = monotonic_ns();
    if (after - before < narrowest) {
      narrowest = after - before;
      best = before + (after - before) / 2 - wall;
    }
  }
  return best;
}

// How often a recording of a playback stream asks the server for fresh timing: each answer
// bounds when the samples are heard, and the more answers, the more of them come back at once.
constexpr std::int64_t kTimingEveryNs = 40'000'000;

}  // namespace

PulseInputStream::PulseInputStream(std::shared_ptr<Connection> connection,
                                   const pa_sample_spec& spec, audio_device::InputDataFn on_data,
                                   audio_device::InputErrorFn on_error)
    : connection_(std::move(connection)),
      spec_(spec),
      on_data_(std::move(on_data)),
      on_error_(std::move(on_error)) {}

wexel::Result<void, int> PulseInputStream::start(const std::string& source, milliseconds limit,
                                                 std::optional<std::uint32_t> monitored) {
  int code = PA_OK;
  {
    LoopLock lock(connection_->loop());
    stream_ = pa_stream_new(connection_->context(), monitored ? kMonitorName : kStreamName, &spec_,
                            nullptr);
    if (stream_ == nullptr) return wexel::err(pa_context_errno(connection_->context()));
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
    if (monitored && pa_stream_set_monitor_stream(stream_, *monitored) < 0) {
      return wexel::err(pa_context_errno(connection_->context()));
    }
    monitored_ = monitored.has_value();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec_));
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      code = pa_context_errno(connection_->context());
    }
  }
  if (code != PA_OK) return wexel::err(code);
  // The stream's own failure (an unknown source, a refused format) ends the wait too.
  connection_->wait(ready_, failed_, limit);
  if (connection_->is_set(ready_)) return {};
  LoopLock lock(connection_->loop());
  code = connection_->is_set(failed_) || !connection_->usable()
             ? pa_context_errno(connection_->context())
             : PA_ERR_TIMEOUT;
  return wexel::err(code == PA_OK ? PA_ERR_UNKNOWN : code);
}

PulseInputStream::~PulseInputStream() {
  if (stream_ == nullptr) return;
  LoopLock lock(connection_->loop());
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void PulseInputStream::on_state(pa_stream* stream, void* self) {
  auto* s = static_cast<PulseInputStream*>(self);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      s->recording_ = true;
      s->connection_->finish(s->ready_);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      if (s->recording_) {
        s->report(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        s->recording_ = false;
      }
      s->connection_->finish(s->failed_);
      break;
    default:
      break;
  }
}

void PulseInputStream::on_read(pa_stream* stream, std::size_t, void* self) {
  auto* s = static_cast<PulseInputStream*>(self);
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (no data) carries nothing to record.
    if (data != nullptr) s->deliver(stream, data, bytes);
    pa_stream_drop(stream);
  }
}

// A recording of a playback stream is placed by the server's own answers, not by the
// library's smoothed clock: that clock fits a drift to answers that a busy client takes in
// late, and runs milliseconds off for seconds. An answer tells, as of one moment in the
// sink's thread, how much the recording was given and the sink's latency; it is stamped when
// the server replies, never before that moment. So each answer places the samples no earlier
// than they are heard, and late only by the server's delay in replying.
std::optional<std::int64_t> PulseInputStream::heard_stamp_ns(pa_stream* stream) noexcept {
  const std::int64_t now = monotonic_ns();
  if (now - timing_asked_ns_ >= kTimingEveryNs) {
    timing_asked_ns_ = now;
    if (auto* asked = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
      pa_operation_unref(asked);
    }
  }
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr || timing->read_index_corrupt || timing->write_index_corrupt ||
      timing->timestamp.tv_sec == 0) {
    return std::nullopt;
  }
  const auto bytes_ns = [&](std::int64_t bytes) {
    return static_cast<std::int64_t>(pa_bytes_to_usec(
               static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)), &spec_)) *
           1000;
  };
  const std::int64_t answered =
      static_cast<std::int64_t>(timing->timestamp.tv_sec) * 1'000'000'000 +
      static_cast<std::int64_t>(timing->timestamp.tv_usec) * 1000 + monotonic_less_wall_ns();
  // The position heard at that moment: what the recording was given, less what the sink had
  // yet to play of it (a monitor's source latency counts the sink running behind).
  const std::int64_t heard_then = bytes_ns(timing->write_index) +
                                  static_cast<std::int64_t>(timing->source_usec) * 1000 -
                                  static_cast<std::int64_t>(timing->sink_usec) * 1000;
  // The read index is where this buffer begins.
  return answered + bytes_ns(timing->read_index) - heard_then;
}

void PulseInputStream::deliver(pa_stream* stream, const void* data, std::size_t bytes) noexcept {
  audio_device::InputBufferTime time;
  if (monitored_) {
    time.stamp_ns = heard_stamp_ns(stream);
  } else {
    // The latency of a record stream is how long ago the first unread sample was captured.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
      const auto latency_ns = static_cast<std::int64_t>(latency) * 1000;
      time.stamp_ns = monotonic_ns() + (negative ? latency_ns : -latency_ns);
    }
  }
  const std::size_t frame_bytes = pa_frame_size(&spec_);
  const auto frames = static_cast<std::int64_t>(bytes / frame_bytes);
  time.duration_ns = frames * 1'000'000'000 / static_cast<std::int64_t>(spec_.rate);
  try {
    on_data_(data, bytes / pa_sample_size(&spec_), time);
  } catch (...) {
    // The capture callback keeps its own failures; nothing leaves the audio thread.
  }
}

void PulseInputStream::report(const char* message) noexcept {
  try {
    if (on_error_) on_error_(message);
  } catch (...) {
  }
}

}  // namespace orvik_lib::platform_pulse
