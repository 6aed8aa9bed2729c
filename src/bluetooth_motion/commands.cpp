/*
 * Provides the short forms of the scan and select commands: each builds the BlueZ setup and
 * forwards to the overload of the same name that takes a setup.
 */
#include "bluetooth_motion/commands.h"

#include "platform/bluez/bluez_central.h"

namespace orvik_lib::bluetooth_motion {

// Called anew for every command, with default timings; what must outlast a command lives in the
// BluetoothMotionState passed beside it.
BleSetup default_ble_setup(const wexel::AppHandle& app) {
  return BleSetup{platform::bluez::make_bluez_backend(app.runtime()), BleTimings{}};
}

wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                BluetoothMotionState& state) {
  return scan_bluetooth_motion_devices(app, state, default_ble_setup(app));
}

wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle& app,
                                                                 BluetoothMotionState& state,
                                                                 const std::string& device_id) {
  return select_bluetooth_motion_device(app, state, device_id, default_ble_setup(app));
}

// The check for two different ids is left to the overload called here.
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(
    const wexel::AppHandle& app, BluetoothMotionState& state,
    const std::vector<std::string>& device_ids) {
  return select_bluetooth_motion_devices(app, state, device_ids, default_ble_setup(app));
}

}  // namespace orvik_lib::bluetooth_motion
