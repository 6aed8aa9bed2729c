// A record stream on one source, delivering every fragment to the capture callbacks
// with the capture time of its first sample.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio_device/audio_host.h"
#include "platform/pulse/pulse_connection.h"

namespace orvik_lib::platform_pulse {

inline constexpr milliseconds kStreamStartLimit{3000};
// Fragment length asked of the server; the capture callbacks see buffers this long.
inline constexpr pa_usec_t kFragmentUsec = 10'000;

class PulseInputStream final : public audio_device::InputStream {
 public:
  PulseInputStream(std::shared_ptr<Connection> connection, const pa_sample_spec& spec,
                   audio_device::InputDataFn on_data, audio_device::InputErrorFn on_error);
  ~PulseInputStream() override;
  PulseInputStream(const PulseInputStream&) = delete;
  PulseInputStream& operator=(const PulseInputStream&) = delete;

  // Connects the stream to `source` and waits until it records, the stream fails or
  // `limit` passes. With `monitored`, the source is a sink's monitor and the stream records
  // only that playback stream of the sink. The error is the server's error code (PA_ERR_*).
  wexel::Result<void, int> start(const std::string& source, milliseconds limit = kStreamStartLimit,
                                 std::optional<std::uint32_t> monitored = std::nullopt);
  wexel::Status play() override { return {}; }

 private:
  static void on_state(pa_stream* stream, void* self);
  static void on_read(pa_stream* stream, std::size_t length, void* self);
  void deliver(pa_stream* stream, const void* data, std::size_t bytes) noexcept;
  std::optional<std::int64_t> heard_stamp_ns(pa_stream* stream) noexcept;
  void report(const char* message) noexcept;

  std::shared_ptr<Connection> connection_;
  pa_sample_spec spec_;
  audio_device::InputDataFn on_data_;
  audio_device::InputErrorFn on_error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;                // set through Connection::finish
  bool failed_ = false;               // set through Connection::finish
  bool recording_ = false;            // loop thread only: errors are reported once recording
  bool monitored_ = false;            // records one playback stream of a sink
  std::int64_t timing_asked_ns_ = 0;  // loop thread only: when fresh timing was last asked for
};

}  // namespace orvik_lib::platform_pulse
