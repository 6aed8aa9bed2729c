/*
 * Follows one linked sensor's notifications on a thread of its own and turns them into registry
 * updates and page events. Each value is routed by its characteristic to the motion, status or
 * battery handler, which changes the stored link under the registry lock and emits after letting
 * go of it. A quiet stream leads to a connection check; a lost sensor or an ended stream removes
 * the link and its place in the selection. The stop flag shared with the link record ends the
 * thread and also identifies the link.
 */
#include "bluetooth_motion/listener.h"

#include <algorithm>

#include "bluetooth_motion/events.h"
#include "bluetooth_motion/texts.h"
#include "wexel/text.h"

namespace orvik_lib::bluetooth_motion {

namespace {

struct Listener {
  wexel::AppHandle app;
  SharedRegistry registry;
  std::string id;
  std::string name;
  std::shared_ptr<BlePeripheral> peripheral;
  StopFlag stop;
  // Battery values from when listening began, for reports made when the link's record is no longer
  // at hand.
  BatteryReading start_snapshot;
  Uuid motion_uuid;
  Uuid status_uuid;
  Uuid battery_uuid;
  std::shared_ptr<NotificationStream> stream;
  // How long the stream may stay quiet before the connection is checked.
  wexel::Clock::duration silence{};

  // The caller must hold the registry lock, as `inner` is the locked content.
  static bool selected_in(const BluetoothMotionInner& inner, const std::string& id) {
    return std::find(inner.selected_ids.begin(), inner.selected_ids.end(), id) !=
           inner.selected_ids.end();
  }

  // A battery percent from a motion packet or a battery-level value.
  void store_percent(std::uint8_t percent) {
    std::optional<BluetoothMotionStatus> status;
    {
      auto locked = registry->lock();
      const bool selected = selected_in(*locked, id);
      auto it = locked->sensors.find(id);
      if (it != locked->sensors.end()) {
        const auto old = it->second.battery_percent;
        it->second.battery_percent = percent;
        // The value is stored either way, but only a change in a selected sensor is reported: 80
        // after 80 is silent, 79 after 80 emits a status.
        if (old != percent && selected) {
          status = BluetoothMotionStatus::of_link(it->second, true);
        }
      }
    }
    if (status) emit_status(app, std::move(*status));
  }

  void on_motion(const wexel::Bytes& value) {
    auto tap = parse_motion_packet(value.data(), value.size());
    // A packet that cannot be parsed is ignored and does not end the listener.
    if (!tap) return;
    std::optional<BluetoothMotionStatus> status;
    bool selected = false;
    {
      auto locked = registry->lock();
      // The selection is read under the lock but used after it, since events must not be emitted
      // while the registry is locked.
      selected = selected_in(*locked, id);
      // A packet without a percent leaves the stored one as it is.
      if (tap->battery_percent) {
        auto it = locked->sensors.find(id);
        if (it != locked->sensors.end()) {
          const auto old = it->second.battery_percent;
          it->second.battery_percent = tap->battery_percent;
          if (old != tap->battery_percent && selected) {
            status = BluetoothMotionStatus::of_link(it->second, true);
          }
        }
      }
    }
    if (status) emit_status(app, std::move(*status));
    // A tap from an unselected sensor still refreshes its battery value above, but it is not
    // passed on. A changed battery status goes out before the tap.
    if (selected) emit_motion_tap(app, *tap, id, name);
  }

  void on_status(const wexel::Bytes& value) {
    auto reading = parse_status_packet(value.data(), value.size());
    if (!reading) return;
    std::optional<BluetoothMotionStatus> status;
    {
      auto locked = registry->lock();
      const bool selected = selected_in(*locked, id);
      auto it = locked->sensors.find(id);
      // The reading is applied before the selection is tested, so an unselected sensor's values
      // are kept current as well.
      if (it != locked->sensors.end() && apply_battery_reading(it->second, *reading) && selected) {
        status = BluetoothMotionStatus::of_link(it->second, true);
      }
    }
    if (status) emit_status(app, std::move(*status));
  }

  void on_battery_level(const wexel::Bytes& value) {
    auto reading = parse_battery_level(value.data(), value.size());
    if (!reading || !reading->battery_percent) return;
    store_percent(*reading->battery_percent);
  }

  // Removes this listener's link (not a newer one stored under the same id).
  bool remove_own_link(BluetoothMotionInner& inner) const {
    auto it = inner.sensors.find(id);
    // Comparing the flags, not the ids, tells the links apart: a relinked sensor has the same id
    // but a new flag.
    if (it == inner.sensors.end() || it->second.stop != stop) return false;
    inner.sensors.erase(it);
    return true;
  }

  // Handles a sensor that fell silent and is no longer connected, or whose connection could not be
  // queried.
  void on_lost() {
    stop->store(true);  // as in on_stream_ended
    bool was_selected = false;
    {
      auto locked = registry->lock();
      remove_own_link(*locked);
      auto& ids = locked->selected_ids;
      const auto before = ids.size();
      ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
      was_selected = ids.size() != before;
    }
    // Losing a sensor that was not selected causes no event.
    if (!was_selected) return;
    BluetoothMotionStatus status;
    status.connected = false;
    status.device_id = id;
    status.device_name = name;
    status.battery_percent = start_snapshot.battery_percent;
    status.battery_millivolts = start_snapshot.battery_millivolts;
    status.battery_charging = start_snapshot.charging;
    status.external_power = start_snapshot.external_power;
    status.message = std::string(texts::kSensorDisconnected);
    emit_status(app, std::move(status));
  }

  // The stream can deliver nothing more (the device or its adapter went away, the bus
  // closed) or could not be opened: the link is dead. It is dropped, and so is the
  // sensor's place in the selection, which tells the page as an interrupted link does;
  // the next selection links the sensor afresh.
  void on_stream_ended(const std::string& cause) {
    // Marked ended before the registry is looked at, so that a selection about to store
    // this link sees that it is dead.
    stop->store(true);
    std::optional<BluetoothMotionStatus> status;
    {
      auto locked = registry->lock();
      auto it = locked->sensors.find(id);
      std::optional<BluetoothMotionConnection> own;
      if (it != locked->sensors.end()) {
        if (it->second.stop != stop) return;  // a newer link serves the sensor now
        // Moved out before the erase, so that the last known battery values can still go into the
        // status below.
        own = std::move(it->second);
        locked->sensors.erase(it);
      }
      // This is reached even when no record was found, because the id can stand in the selection
      // without one.
      auto& ids = locked->selected_ids;
      const auto before = ids.size();
      ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
      if (ids.size() != before) {
        status.emplace();
        status->device_id = id;
        status->device_name = name;
        // The stored values are newer than the snapshot, which serves only when there was no
        // record to take them from.
        const BatteryReading last =
            own ? BatteryReading{own->battery_millivolts, own->battery_percent, own->charging,
                                 own->external_power}
                : start_snapshot;
        status->battery_percent = last.battery_percent;
        status->battery_millivolts = last.battery_millivolts;
        status->battery_charging = last.charging;
        status->external_power = last.external_power;
        status->connected = false;
        status->message = wexel::format_text(texts::kLinkInterrupted, {cause});
      }
    }
    if (status) emit_status(app, std::move(*status));
  }

  // Raising the flag does not wake a waiting next(); it is noticed when that call returns, which
  // takes up to `silence` if nothing arrives.
  void run() {
    while (!stop->load()) {
      Notification item;
      const auto outcome = stream->next(silence, item);
      if (stop->load()) return;  // told to stop while it waited
      switch (outcome) {
        case NotificationStream::Outcome::Ended:
          on_stream_ended(stream->ended_because());
          return;
        case NotificationStream::Outcome::Silence: {
          auto connected = peripheral->is_connected({});
          // Silence alone is no fault, as a sensor at rest may send nothing. `continue` goes back
          // to the loop's stop test; a failed query is treated like a lost connection.
          if (connected && *connected) continue;
          on_lost();
          return;
        }
        case NotificationStream::Outcome::Item:
          // Values of any other characteristic are dropped.
          if (item.characteristic == motion_uuid) {
            on_motion(item.value);
          } else if (item.characteristic == status_uuid) {
            on_status(item.value);
          } else if (item.characteristic == battery_uuid) {
            on_battery_level(item.value);
          }
          break;
      }
    }
  }
};

}  // namespace

void start_notification_listener(const wexel::AppHandle& app, SharedRegistry registry,
                                 BluetoothMotionConnection link, const BleTimings& timings) {
  const auto motion = parse_uuid(kMotionCharacteristicUuid).uuid;
  const auto battery = parse_uuid(kBatteryLevelCharacteristicUuid).uuid;
  const auto status = parse_uuid(kStatusCharacteristicUuid).uuid;
  if (!motion || !battery || !status || !link.peripheral) return;

  auto listener = std::make_shared<Listener>();
  listener->app = app;
  listener->registry = std::move(registry);
  listener->id = link.id;
  listener->name = link.name;
  listener->peripheral = link.peripheral;
  // Sharing the link's own flag is what lets others stop this listener and lets it recognise its
  // record; a separate flag would match no stored link.
  listener->stop = link.stop ? link.stop : make_stop_flag();
  listener->start_snapshot = BatteryReading{link.battery_millivolts, link.battery_percent,
                                            link.charging, link.external_power};
  listener->motion_uuid = *motion;
  listener->status_uuid = *status;
  listener->battery_uuid = *battery;
  listener->silence = timings.listener_silence;

  // The stream is opened on the caller's thread, so a failure is already marked on the link when
  // this function returns.
  auto stream = link.peripheral->notifications();
  if (!stream) {
    // A link that cannot hear its sensor is as dead as one whose stream ended.
    listener->on_stream_ended(stream.error().text);
    return;
  }
  listener->stream = std::move(*stream);

  // The captured shared pointer keeps the listener, its stream and the peripheral alive until the
  // thread ends.
  app.runtime().spawn_thread("ble-listener", [listener] {
    listener->run();
    // Whatever ended it, this listener's link is done; a later selection relinks it.
    listener->stop->store(true);
  });
}

}  // namespace orvik_lib::bluetooth_motion
