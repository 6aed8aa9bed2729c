// Managed state of the USB-serial wrist receiver.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvik_lib::motion_device {

struct MotionDeviceConnection {
  std::string port_name;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<std::atomic<bool>> running;
};

struct MotionDeviceState {
  std::mutex lock;
  std::optional<MotionDeviceConnection> connection;
};

}  // namespace orvik_lib::motion_device
