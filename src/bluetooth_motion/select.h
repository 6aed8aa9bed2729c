// Selection of one sensor or a left/right pair: a fresh scan, linking of every sensor
// found without a link, the selection bytes and motion subscriptions, the record in the
// registry, a new heartbeat and one status event.
#pragma once

#include <string>
#include <vector>

#include "bluetooth_motion/status.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// Drops empty ids and later duplicates (byte comparison), keeping the order.
std::vector<std::string> requested_ids(const std::vector<std::string>& ids);

// For each requested id in order, a copy of the first link with that id.
wexel::Result<std::vector<BluetoothMotionConnection>> find_selected_peripherals(
    const std::vector<std::string>& requested, const std::vector<BluetoothMotionConnection>& links);

wexel::Result<std::vector<BluetoothMotionStatus>> connect_motion_sensors(
    const wexel::AppHandle& app, const SharedRegistry& registry,
    const std::vector<std::string>& ids, const BleSetup& setup);

}  // namespace orvik_lib::bluetooth_motion
