// Every time constant of the Bluetooth wrist sensors, in one place; tests scale them down.
#pragma once

#include <chrono>

#include "wexel/runtime.h"

namespace orvik_lib::bluetooth_motion {

struct BleTimings {
  using Duration = wexel::Clock::duration;
  Duration scan_window = std::chrono::milliseconds(600);
  Duration scan_stop_limit = std::chrono::seconds(1);
  Duration scan_limit = std::chrono::seconds(20);
  Duration connect_limit = std::chrono::seconds(8);
  Duration connect_retry_pause = std::chrono::milliseconds(300);
  Duration discover_limit = std::chrono::seconds(6);
  Duration discover_retry_pause = std::chrono::milliseconds(400);
  Duration disconnect_limit = std::chrono::seconds(2);
  Duration listener_silence = std::chrono::seconds(2);
  Duration heartbeat_pause = std::chrono::seconds(1);

  // Every duration multiplied by `factor` (for instance 0.01 in tests).
  BleTimings scaled(double factor) const {
    auto s = [factor](Duration d) { return std::chrono::duration_cast<Duration>(d * factor); };
    BleTimings t;
    t.scan_window = s(scan_window);
    t.scan_stop_limit = s(scan_stop_limit);
    t.scan_limit = s(scan_limit);
    t.connect_limit = s(connect_limit);
    t.connect_retry_pause = s(connect_retry_pause);
    t.discover_limit = s(discover_limit);
    t.discover_retry_pause = s(discover_retry_pause);
    t.disconnect_limit = s(disconnect_limit);
    t.listener_silence = s(listener_silence);
    t.heartbeat_pause = s(heartbeat_pause);
    return t;
  }
};

}  // namespace orvik_lib::bluetooth_motion
