// One open serial port: raw 8N1 without flow control, locked exclusively with flock and
// put in the terminal's exclusive mode (TIOCEXCL), read with a time limit through poll.
// Move-only; closing releases both.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "wexel/result.h"

namespace orvik_lib::platform_serial {

struct SerialSettings {
  unsigned baud = 115200;
  std::chrono::milliseconds read_timeout{100};
};

enum class ReadStatus {
  Data,      // `count` bytes arrived
  TimedOut,  // nothing arrived within the read time-out (or the wait was interrupted)
  Closed,    // end-of-file or hang-up: the device went away
  Failed,    // any other failure; `error` describes it
};

struct ReadOutcome {
  ReadStatus status = ReadStatus::TimedOut;
  std::size_t count = 0;
  std::string error;
};

class SerialPort {
 public:
  // Opens `path` with `settings`; fails with a description of what went wrong, e.g. the
  // device is missing, not a terminal, or locked by another holder.
  static wexel::Result<SerialPort> open(const std::string& path, const SerialSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Waits up to the read time-out for data and reads at most `buffer.size()` bytes.
  ReadOutcome read(std::span<std::uint8_t> buffer);
  void close();
  bool is_open() const { return fd_ >= 0; }
  int native_handle() const { return fd_; }

 private:
  SerialPort(int fd, std::chrono::milliseconds read_timeout) : fd_(fd), timeout_(read_timeout) {}
  int fd_ = -1;
  std::chrono::milliseconds timeout_{100};
  bool exclusive_ = false;
};

// Texts of failures that the operating system does not describe itself.
inline constexpr const char* kPortLocked = "the port is locked by another program";
inline constexpr const char* kUnsupportedBaud = "unsupported baud rate ";
inline constexpr const char* kPortHungUp = "the port hung up";
inline constexpr const char* kPortInvalid = "the port is no longer valid";

}  // namespace orvik_lib::platform_serial
