// Linking one scanned sensor: connection, service discovery, the characteristic check,
// the first battery reading and the start of its notification listener.
#pragma once

#include "bluetooth_motion/scan.h"
#include "bluetooth_motion/state.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// Asks the peripheral to disconnect and waits at most the disconnect limit; the outcome
// is not reported.
void disconnect_with_timeout(BlePeripheral& peripheral, const BleTimings& timings);

// The initial battery values of a new link: the status reading as it stands when there is
// one, else the scan's values with the battery-level percent (or the scan's percent when
// it lies in 1..=100).
void apply_initial_battery(BluetoothMotionConnection& link, const BluetoothMotionDevice& device,
                           const std::optional<BatteryReading>& status_reading,
                           const std::optional<BatteryReading>& level_reading);

// Links the sensor and starts its listener; the caller stores the record.
wexel::Result<BluetoothMotionConnection> link_sensor(const wexel::AppHandle& app,
                                                     const SharedRegistry& registry,
                                                     const ScannedSensor& sensor,
                                                     const BleSetup& setup);

}  // namespace orvik_lib::bluetooth_motion
