// The system's serial ports as libserialport lists them, with their USB metadata.
#pragma once

#include "motion_device/serial_ports.h"

namespace orvik_lib::platform_serial {

class LibSerialPortListing final : public motion_device::SerialPortListing {
 public:
  wexel::Result<std::vector<motion_device::SerialPortInfo>> list_ports() const override;
};

}  // namespace orvik_lib::platform_serial
