// A small logging facade. Nothing is shown unless a sink is installed.
#pragma once

#include <functional>
#include <string_view>

namespace orvik_lib::mic_capture {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

using LogSink =
    std::function<void(LogLevel level, std::string_view target, std::string_view message)>;

// Installs the sink that receives every message (an empty one drops them again).
void set_log_sink(LogSink sink);
// Hands one message to the sink, if any. Never throws.
void log(LogLevel level, std::string_view target, std::string_view message) noexcept;

}  // namespace orvik_lib::mic_capture
