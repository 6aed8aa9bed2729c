#include "bluetooth_motion/commands.h"

namespace orvik_lib::bluetooth_motion {

namespace {
constexpr const char* kUnavailable = "Bluetooth sensors are not available in this build";
}

wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle&,
                                                                BluetoothMotionState&) {
  return wexel::err(kUnavailable);
}
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle&,
                                                                 BluetoothMotionState&,
                                                                 const std::string&) {
  return wexel::err(kUnavailable);
}
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(const wexel::AppHandle&,
                                                                  BluetoothMotionState&,
                                                                  const std::vector<std::string>&) {
  return wexel::err(kUnavailable);
}
wexel::Result<wexel::OrderedJson> disconnect_bluetooth_motion_devices(const wexel::AppHandle&,
                                                                      BluetoothMotionState&) {
  return wexel::err(kUnavailable);
}
wexel::Result<wexel::OrderedJson> bluetooth_motion_status(const wexel::AppHandle&,
                                                          BluetoothMotionState&) {
  return wexel::err(kUnavailable);
}

}  // namespace orvik_lib::bluetooth_motion
