/*
 * Makes the requested sensors the current selection. A new scan must find every requested id; then
 * each scanned sensor without a live link is linked, requested or not, so that the others can be
 * told they were not chosen. Selection bytes and subscriptions go out from a copy of the links,
 * without the registry lock. Only after these steps are the stored selection, the link flags and
 * the heartbeat's stop flag replaced, together under one lock; an earlier error returns before
 * that.
 */
#include "bluetooth_motion/select.h"

#include <algorithm>

#include "bluetooth_motion/events.h"
#include "bluetooth_motion/heartbeat.h"
#include "bluetooth_motion/link.h"
#include "bluetooth_motion/scan.h"
#include "bluetooth_motion/texts.h"
#include "wexel/text.h"

namespace orvik_lib::bluetooth_motion {

namespace {

using wexel::format_text;

bool contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A link counts when its listener still runs; one whose listener has ended is linked anew.
bool has_live_link(const BluetoothMotionInner& inner, const std::string& id) {
  auto it = inner.sensors.find(id);
  // A link without a stop flag counts as live; one whose flag is set does not.
  return it != inner.sensors.end() && !(it->second.stop && it->second.stop->load());
}

}  // namespace

std::vector<std::string> requested_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> kept;
  for (const auto& id : ids) {
    // The first occurrence fixes the order, so "b", "", "a", "b" becomes "b", "a". The order
    // matters because connect_motion_sensors emits the status of the first id.
    if (id.empty() || contains(kept, id)) continue;
    kept.push_back(id);
  }
  return kept;
}

wexel::Result<std::vector<BluetoothMotionConnection>> find_selected_peripherals(
    const std::vector<std::string>& requested,
    const std::vector<BluetoothMotionConnection>& links) {
  std::vector<BluetoothMotionConnection> selected;
  for (const auto& id : requested) {
    auto it = std::find_if(links.begin(), links.end(),
                           [&](const BluetoothMotionConnection& l) { return l.id == id; });
    // One missing link fails the whole request, so on success the result has one entry per
    // requested id, in the requested order.
    if (it == links.end()) return wexel::err(std::string(texts::kNoMotionLink));
    selected.push_back(*it);
  }
  return selected;
}

wexel::Result<std::vector<BluetoothMotionStatus>> connect_motion_sensors(
    const wexel::AppHandle& app, const SharedRegistry& registry,
    const std::vector<std::string>& ids, const BleSetup& setup) {
  const std::vector<std::string> requested = requested_ids(ids);
  if (requested.empty()) return wexel::err(std::string(texts::kNoSensorChosen));

  auto scanned = scan_motion_sensors(app.runtime(), registry, setup);
  if (!scanned) return wexel::err(std::move(scanned).error());

  for (const auto& id : requested) {
    const bool found = std::any_of(scanned->begin(), scanned->end(),
                                   [&](const ScannedSensor& s) { return s.device.id == id; });
    if (!found) return wexel::err(std::string(texts::kSensorNotFound));
  }

  for (const auto& sensor : *scanned) {
    // The temporary lock is released at the end of this condition, so it is not held while
    // link_sensor runs.
    if (has_live_link(*registry->lock(), sensor.device.id)) continue;
    auto link = link_sensor(app, registry, sensor, setup);
    if (!link) {
      // Failing to link a sensor nobody asked for is passed over; for a requested one it ends the
      // call.
      if (contains(requested, sensor.device.id)) return wexel::err(std::move(link).error());
      continue;
    }
    auto locked = registry->lock();
    // A link whose listener has already ended (its stream could not be opened or ended
    // at once) is not stored; a requested sensor then has no link below.
    if (link->stop && link->stop->load()) continue;
    // A link that an overlapping selection stored meanwhile is replaced; its listener ends,
    // so that the sensor's notifications are heard once.
    if (auto it = locked->sensors.find(sensor.device.id);
        it != locked->sensors.end() && it->second.stop) {
      it->second.stop->store(true);
    }
    locked->sensors.insert_or_assign(sensor.device.id, std::move(*link));
  }

  std::vector<BluetoothMotionConnection> links;
  {
    auto locked = registry->lock();
    links.reserve(locked->sensors.size());
    // These are copies, so `link.selected` in the loop below still tells the state before this
    // selection, and that is what decides who is subscribed or unsubscribed.
    for (const auto& [id, link] : locked->sensors) links.push_back(link);
  }
  auto selected = find_selected_peripherals(requested, links);
  if (!selected) return wexel::err(std::move(selected).error());

  for (const auto& link : links) {
    BlePeripheral& p = *link.peripheral;
    const bool wanted = contains(requested, link.id);
    const std::uint8_t byte = wanted ? kSelectionSelected : kSelectionNotSelected;
    // Every linked sensor gets a byte, also when its state does not change; the first failed write
    // ends the call before the stored selection is replaced.
    if (auto w = p.write(link.selection_characteristic, wexel::Bytes{byte}, {}); !w) {
      return wexel::err(format_text(texts::kSelectionWriteFailed, {link.name, w.error().text}));
    }
    // Only a change touches the motion subscription: a sensor that was already selected keeps the
    // one it has. A failed subscribe is an error, a failed unsubscribe is ignored.
    if (wanted && !link.selected) {
      if (auto s = p.subscribe(link.motion_characteristic, {}); !s) {
        return wexel::err(format_text(texts::kMotionSubscribeFailed, {link.name, s.error().text}));
      }
    } else if (!wanted && link.selected) {
      (void)p.unsubscribe(link.motion_characteristic, {});
    }
    // Battery and status values are wanted from every linked sensor, selected or not, but they are
    // optional, so failures here do not stop the selection.
    if (link.battery_characteristic) (void)p.subscribe(*link.battery_characteristic, {});
    if (link.status_characteristic) (void)p.subscribe(*link.status_characteristic, {});
  }

  {
    auto locked = registry->lock();
    locked->selected_ids = requested;
    for (auto& [id, link] : locked->sensors) link.selected = contains(requested, id);
    // The previous session's flag is set before the new one is stored, all under the same lock, so
    // the old session is told to stop before the new heartbeat starts.
    if (locked->session_stop) std::exchange(locked->session_stop, nullptr)->store(true);
    StopFlag flag = make_stop_flag();
    locked->session_stop = flag;
    start_heartbeat(app, registry, flag, setup.timings);
  }

  std::vector<BluetoothMotionStatus> statuses;
  for (const auto& link : *selected) statuses.push_back(BluetoothMotionStatus::of_link(link, true));
  // The list cannot be empty, because an empty request was refused at the start. Only the first
  // status is emitted here; the caller receives all of them.
  emit_status(app, statuses.front());
  return statuses;
}

}  // namespace orvik_lib::bluetooth_motion
