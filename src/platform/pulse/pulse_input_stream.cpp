#include "platform/pulse/pulse_input_stream.h"

#include <ctime>

namespace orvik_lib::platform_pulse {

namespace {

constexpr const char* kStreamName = "Quillan microphone";
// Shown in the system's list of recording streams while a game plays: it hears only the
// program's own sounds, to time them.
constexpr const char* kMonitorName = "Quillan 自身声音计时（只听本程序发出的声音）";

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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

void PulseInputStream::deliver(pa_stream* stream, const void* data, std::size_t bytes) noexcept {
  audio_device::InputBufferTime time;
  // The latency of a record stream is how long ago the first unread sample was captured.
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
    const auto latency_ns = static_cast<std::int64_t>(latency) * 1000;
    time.stamp_ns = monotonic_ns() + (negative ? latency_ns : -latency_ns);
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
