// The receiver's JSON payloads: its status and the serial form of a tap.
#pragma once

#include <optional>
#include <string>

#include "motion_device/tap_line.h"
#include "wexel/json.h"

namespace orvik_lib::motion_device {

struct MotionDeviceStatus {
  bool connected = false;
  std::optional<std::string> port_name;
  std::optional<std::string> device_name;
};

// {"connected", "portName", "deviceName"}; absent texts as null.
wexel::OrderedJson status_json(const MotionDeviceStatus& status);
// {"peakUs", "detectedUs", "latencyMs", "source"}; a latency that is not finite as null.
wexel::OrderedJson tap_event_json(const TapLine& tap);

}  // namespace orvik_lib::motion_device
