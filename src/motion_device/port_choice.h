// Which of the system's serial ports is the wrist receiver, and what it is called.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "motion_device/serial_ports.h"

namespace orvik_lib::motion_device {

struct ChosenPort {
  std::string name;
  std::string device_name;
};

// True when the port is the receiver: a USB port whose product names the board, or whose
// maker is the board's maker with one of the board's product ids; or any port whose path
// contains "usbmodem" (letter case as written).
bool is_receiver_port(const SerialPortInfo& port);
// The first receiver port in the listed order, with its display name.
std::optional<ChosenPort> choose_receiver_port(std::span<const SerialPortInfo> ports);

}  // namespace orvik_lib::motion_device
