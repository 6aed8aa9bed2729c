#pragma once

#include <string>
#include <vector>

#include "bluetooth_motion/state.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// The five asynchronous commands; each runs inside its own runtime task.
wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                BluetoothMotionState& state);
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle& app,
                                                                 BluetoothMotionState& state,
                                                                 const std::string& device_id);
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(
    const wexel::AppHandle& app, BluetoothMotionState& state,
    const std::vector<std::string>& device_ids);
wexel::Result<wexel::OrderedJson> disconnect_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                      BluetoothMotionState& state);
wexel::Result<wexel::OrderedJson> bluetooth_motion_status(const wexel::AppHandle& app,
                                                          BluetoothMotionState& state);

}  // namespace orvik_lib::bluetooth_motion
