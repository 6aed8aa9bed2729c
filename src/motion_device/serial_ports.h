// What the receiver's port choice needs to know about the system's serial ports, and the
// small interface through which it lists them (the libserialport backend lives in
// src/platform/serial; tests hand in a fixed listing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wexel/result.h"

namespace orvik_lib::motion_device {

enum class SerialPortKind { Usb, Bluetooth, Other };

struct SerialPortInfo {
  std::string name;  // the device path
  SerialPortKind kind = SerialPortKind::Other;
  // USB ports only.
  std::uint16_t usb_vendor_id = 0;
  std::uint16_t usb_product_id = 0;
  std::optional<std::string> usb_manufacturer;
  std::optional<std::string> usb_product;
};

class SerialPortListing {
 public:
  virtual ~SerialPortListing() = default;
  // The system's serial ports in the platform's order, or the failure's description.
  virtual wexel::Result<std::vector<SerialPortInfo>> list_ports() const = 0;
};

}  // namespace orvik_lib::motion_device
