// Managed state of the USB-serial wrist receiver.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvik_lib::motion_device {

// The receiver opened last; the open port itself belongs to its reader thread.
struct MotionDeviceConnection {
  std::string port_name;
  std::shared_ptr<std::atomic<bool>> stop;     // asks the reader to end
  std::shared_ptr<std::atomic<bool>> running;  // true while the reader runs
};

struct MotionDeviceState {
  std::mutex lock;
  std::optional<MotionDeviceConnection> connection;
  // Set (under `lock`) when a holder of the lock was left by an exception: the connection
  // record may be half-made and is no longer trusted.
  bool poisoned = false;
};

}  // namespace orvik_lib::motion_device
