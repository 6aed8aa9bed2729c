/*
 * Carries out the page's commands on a given Bluetooth setup and turns each outcome into JSON.
 * Scanning and selecting leave the work to the scan and connect functions and pass an error on as
 * it came. Status and disconnect work on the shared registry directly, through the peripherals
 * already linked there.
 */
#include <utility>

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/events.h"
#include "bluetooth_motion/scan.h"
#include "bluetooth_motion/select.h"
#include "bluetooth_motion/texts.h"

namespace orvik_lib::bluetooth_motion {

wexel::Result<wexel::OrderedJson> scan_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                BluetoothMotionState& state,
                                                                const BleSetup& setup) {
  auto scanned = scan_motion_sensors(app.runtime(), state.registry, setup);
  if (!scanned) return wexel::err(std::move(scanned).error());
  return serialize_scan_result(*scanned);
}

// Takes the same path as a pair, with a list of one id; front() relies on a successful call
// answering at least one status.
wexel::Result<wexel::OrderedJson> select_bluetooth_motion_device(const wexel::AppHandle& app,
                                                                 BluetoothMotionState& state,
                                                                 const std::string& device_id,
                                                                 const BleSetup& setup) {
  auto statuses = connect_motion_sensors(app, state.registry, {device_id}, setup);
  if (!statuses) return wexel::err(std::move(statuses).error());
  return serialize_bluetooth_motion_status(statuses->front());
}

wexel::Result<wexel::OrderedJson> select_bluetooth_motion_devices(
    const wexel::AppHandle& app, BluetoothMotionState& state,
    const std::vector<std::string>& device_ids, const BleSetup& setup) {
  // The size is tested first, so a list of 0 or 1 ids never reaches the indexing. Two equal ids,
  // such as "a" and "a", are refused before any sensor is contacted.
  if (device_ids.size() != 2 || device_ids[0] == device_ids[1]) {
    return wexel::err(std::string(texts::kPairRequired));
  }
  auto statuses = connect_motion_sensors(app, state.registry, device_ids, setup);
  if (!statuses) return wexel::err(std::move(statuses).error());
  wexel::OrderedJson array = wexel::OrderedJson::array();
  for (const auto& s : *statuses) array.push_back(serialize_bluetooth_motion_status(s));
  return array;
}

wexel::Result<wexel::OrderedJson> bluetooth_motion_status(const wexel::AppHandle&,
                                                          BluetoothMotionState& state) {
  auto locked = state.registry->lock();
  if (locked->selected_ids.empty()) {
    return serialize_bluetooth_motion_status(BluetoothMotionStatus::empty());
  }
  // Of a selected pair only the first id is reported. A selected id that has no link is
  // "unavailable", which differs from having no selection at all.
  auto it = locked->sensors.find(locked->selected_ids.front());
  if (it == locked->sensors.end()) {
    return serialize_bluetooth_motion_status(BluetoothMotionStatus::unavailable());
  }
  // The registry stays locked while the sensor answers.
  auto connected = it->second.peripheral->is_connected({});
  // A failed connection query counts as not connected; it does not fail the command.
  return serialize_bluetooth_motion_status(
      BluetoothMotionStatus::of_link(it->second, connected.ok() && *connected));
}

// Ends the selection but leaves the links in the registry and does not disconnect the peripherals.
wexel::Result<wexel::OrderedJson> disconnect_bluetooth_motion_devices(const wexel::AppHandle& app,
                                                                      BluetoothMotionState& state) {
  std::vector<BluetoothMotionConnection> links;
  {
    auto locked = state.registry->lock();
    locked->selected_ids.clear();
    // The flag is taken out of the registry as it is raised, so a second disconnect finds null and
    // skips this step.
    if (locked->session_stop) std::exchange(locked->session_stop, nullptr)->store(true);
    links.reserve(locked->sensors.size());
    // The copies must be made before the flags are cleared below: their `selected` still tells
    // which sensors to unsubscribe.
    for (const auto& [id, link] : locked->sensors) links.push_back(link);
    for (auto& [id, link] : locked->sensors) link.selected = false;
  }
  // The slow writes run on the copies with the registry unlocked. Their results are ignored, so
  // that one unreachable sensor does not keep the others from being released.
  for (const auto& link : links) {
    (void)link.peripheral->write(link.selection_characteristic, wexel::Bytes{kSelectionReleased},
                                 {});
    if (link.selected) (void)link.peripheral->unsubscribe(link.motion_characteristic, {});
  }
  emit_status(app, BluetoothMotionStatus::empty());
  return serialize_bluetooth_motion_status(BluetoothMotionStatus::empty());
}

}  // namespace orvik_lib::bluetooth_motion
