/*
 * Declares the commands through which the page finds, selects, queries and releases motion
 * sensors; each answers JSON or an error. Scan and select come in two forms, one that uses
 * default_ble_setup and one that is given its setup, so that they can run on another backend.
 * Status and disconnect need no setup, since they use the peripherals held in the state's
 * registry.
 */
#pragma once

#include <string>
#include <vector>

#include "bluetooth_motion/central.h"
#include "bluetooth_motion/state.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// The five asynchronous commands; each runs inside its own runtime task.
wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                BluetoothMotionState& state);
// Answers one status object, not an array.
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle& app,
                                                                 BluetoothMotionState& state,
                                                                 const std::string& device_id);
// Needs exactly two different ids and answers an array of statuses; other input is an error.
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(
    const wexel::AppHandle& app, BluetoothMotionState& state,
    const std::vector<std::string>& device_ids);
// Clears the selection and tells every linked sensor that it is released. Sensor failures are not
// reported: the answer is the empty status.
wexel::Result<wexel::OrderedJson> disconnect_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                      BluetoothMotionState& state);
// Reports the first selected sensor only, and keeps the registry locked while that sensor is
// asked.
wexel::Result<wexel::OrderedJson> bluetooth_motion_status(const wexel::AppHandle& app,
                                                          BluetoothMotionState& state);

// The same commands on a given central and time constants.
wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                BluetoothMotionState& state,
                                                                const BleSetup& setup);
// The scan must not be assumed to share this setup: each call uses just the one it is given.
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle& app,
                                                                 BluetoothMotionState& state,
                                                                 const std::string& device_id,
                                                                 const BleSetup& setup);
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(
    const wexel::AppHandle& app, BluetoothMotionState& state,
    const std::vector<std::string>& device_ids, const BleSetup& setup);

// The central of this build: BlueZ on the system bus.
BleSetup default_ble_setup(const wexel::AppHandle& app);

}  // namespace orvik_lib::bluetooth_motion
