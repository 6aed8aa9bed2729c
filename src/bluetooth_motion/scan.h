// One scan for wrist sensors: a single listening window, then the adapter's peripheral
// list, kept to those that look like sensors, described and sorted for the page.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bluetooth_motion/central.h"
#include "bluetooth_motion/state.h"
#include "bluetooth_motion/status.h"
#include "wexel/result.h"
#include "wexel/runtime.h"

namespace orvik_lib::bluetooth_motion {

struct ScannedSensor {
  std::shared_ptr<BlePeripheral> peripheral;
  BluetoothMotionDevice device;
};

// Describes one peripheral from its advertisement, its link (if any) and the selection;
// nothing when it does not look like a sensor. `connected` is true for a linked sensor
// and false otherwise (the caller asks the platform for an unlinked one).
std::optional<BluetoothMotionDevice> describe_peripheral(
    const std::string& id, const AdvertisementProperties& properties,
    const BluetoothMotionConnection* link, const std::vector<std::string>& selected_ids);

// Selected sensors first, then by name as bytes; ties keep their order.
void sort_scanned_sensors(std::vector<ScannedSensor>& sensors);

// The adapter cached in the registry, or a new one that is then cached. Nothing when
// `cancel` fired first.
std::optional<wexel::Result<std::shared_ptr<BleAdapter>>> ensure_adapter(
    const SharedRegistry& registry, wexel::Runtime& runtime, const BleSetup& setup,
    const wexel::CancelToken& cancel);

// The whole scan under its overall time limit.
wexel::Result<std::vector<ScannedSensor>> scan_motion_sensors(wexel::Runtime& runtime,
                                                              const SharedRegistry& registry,
                                                              const BleSetup& setup);

// The scan items as the page receives them.
wexel::OrderedJson serialize_scan_result(const std::vector<ScannedSensor>& sensors);

}  // namespace orvik_lib::bluetooth_motion
