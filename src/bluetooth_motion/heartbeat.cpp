/*
 * Runs the periodic round over all linked sensors on a thread of its own. Each round pauses,
 * copies the selection and the links out of the registry, then reads every sensor's battery and
 * writes its selection byte. Fresh battery values go back into the registry under a short lock,
 * and the page is told only about selected sensors. The task ends by the stop flag or by an empty
 * selection.
 */
#include "bluetooth_motion/heartbeat.h"

#include <algorithm>
#include <vector>

#include "bluetooth_motion/events.h"
#include "bluetooth_motion/texts.h"
#include "wexel/text.h"

namespace orvik_lib::bluetooth_motion {

namespace {

// A failed read gives nothing, so the caller can fall back on its other source.
std::optional<BatteryReading> read_reading(BlePeripheral& p, const Characteristic& c,
                                           bool status_packet) {
  auto value = p.read(c, {});
  if (!value) return std::nullopt;
  return status_packet ? parse_status_packet(value->data(), value->size())
                       : parse_battery_level(value->data(), value->size());
}

void serve_link(const wexel::AppHandle& app, const SharedRegistry& registry,
                const BluetoothMotionConnection& link, bool selected) {
  BlePeripheral& p = *link.peripheral;
  std::optional<BatteryReading> status_reading;
  if (link.status_characteristic)
    status_reading = read_reading(p, *link.status_characteristic, true);
  std::optional<BatteryReading> level_reading;
  if (link.battery_characteristic) {
    level_reading = read_reading(p, *link.battery_characteristic, false);
  }
  // The status packet wins; the battery level serves only when no status reading was obtained.
  const auto& reading = status_reading ? status_reading : level_reading;

  if (reading) {
    std::optional<BluetoothMotionStatus> status;
    {
      auto locked = registry->lock();
      // `link` is a copy from the start of the round, and its record may have been removed since,
      // so it is looked up again.
      auto it = locked->sensors.find(link.id);
      // The reading is applied before `selected` is tested, so that unselected sensors have their
      // stored values refreshed too; they just cause no event.
      if (it != locked->sensors.end() && apply_battery_reading(it->second, *reading) && selected) {
        status = BluetoothMotionStatus::of_link(it->second, true);
      }
    }
    if (status) emit_status(app, std::move(*status));
  }

  const std::uint8_t byte = selected ? kSelectionSelected : kSelectionNotSelected;
  auto written = p.write(link.selection_characteristic, wexel::Bytes{byte}, {});
  // Only a selected sensor's failure is shown. The link is not removed here, so the next round
  // tries it again if it is still registered.
  if (!written && selected) {
    emit_status(
        app, BluetoothMotionStatus::of_link(
                 link, false, wexel::format_text(texts::kLinkInterrupted, {written.error().text})));
  }
}

}  // namespace

void heartbeat_task(const wexel::AppHandle& app, const SharedRegistry& registry,
                    const StopFlag& stop, const BleTimings& timings) {
  for (;;) {
    if (stop->load()) return;
    wexel::sleep_for(timings.heartbeat_pause);

    // Copies let the slow sensor calls below run without holding the registry lock.
    std::vector<std::string> selection;
    std::vector<BluetoothMotionConnection> links;
    {
      auto locked = registry->lock();
      selection = locked->selected_ids;
      links.reserve(locked->sensors.size());
      for (const auto& [id, link] : locked->sensors) links.push_back(link);
    }
    if (selection.empty()) return;

    for (const auto& link : links) {
      const bool selected =
          std::find(selection.begin(), selection.end(), link.id) != selection.end();
      serve_link(app, registry, link, selected);
    }
  }
}

void start_heartbeat(const wexel::AppHandle& app, SharedRegistry registry, StopFlag stop,
                     const BleTimings& timings) {
  // The thread outlives this call, so it captures everything by value.
  app.runtime().spawn_thread(
      "ble-heartbeat", [app, registry = std::move(registry), stop = std::move(stop), timings] {
        heartbeat_task(app, registry, stop, timings);
      });
}

}  // namespace orvik_lib::bluetooth_motion
