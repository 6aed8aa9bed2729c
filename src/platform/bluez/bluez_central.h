// The Bluetooth LE central on BlueZ over D-Bus.
#pragma once

#include <memory>
#include <string>

#include "bluetooth_motion/central.h"
#include "wexel/runtime.h"

namespace orvik_lib::platform::bluez {

struct BluezOptions {
  std::string bus_address;  // empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS when set)
  std::string service = "org.bluez";
};

// Each list_adapters() opens a fresh connection whose signal loop runs on a thread of
// `runtime`; the connection lives as long as any adapter, peripheral or stream from it.
std::shared_ptr<bluetooth_motion::BleBackend> make_bluez_backend(wexel::Runtime& runtime,
                                                                 BluezOptions options = {});

}  // namespace orvik_lib::platform::bluez
