#include "mic_capture/log.h"

#include <mutex>

namespace orvik_lib::mic_capture {

namespace {
std::mutex sink_lock;
LogSink sink;
}  // namespace

void set_log_sink(LogSink new_sink) {
  std::lock_guard lock(sink_lock);
  sink = std::move(new_sink);
}

void log(LogLevel level, std::string_view target, std::string_view message) noexcept {
  try {
    std::lock_guard lock(sink_lock);
    if (sink) sink(level, target, message);
  } catch (...) {
    // A failing sink loses the message, nothing else.
  }
}

}  // namespace orvik_lib::mic_capture
