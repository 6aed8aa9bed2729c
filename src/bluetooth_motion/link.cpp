/*
 * Takes a scanned sensor to a linked one: connect if needed, discover services, check the
 * characteristics, read the battery once and start the listener. Connecting and discovering each
 * get one retry, and their error texts carry the causes of both attempts. A sensor without the two
 * required characteristics is disconnected and refused; the battery sources are optional. The
 * finished record is returned, not stored.
 */
#include "bluetooth_motion/link.h"

#include "bluetooth_motion/listener.h"
#include "bluetooth_motion/texts.h"
#include "wexel/text.h"

namespace orvik_lib::bluetooth_motion {

namespace {

using wexel::format_text;

// The token is a new one that nobody else holds, so only the time limit can cut the call short.
BleCall limited(wexel::Clock::duration limit) { return BleCall{limit, wexel::CancelToken()}; }

// The first match in the peripheral's order wins. All bits in `required` must be present; with 0
// the UUID alone decides.
std::optional<Characteristic> find_characteristic(const std::vector<Characteristic>& all,
                                                  const Uuid& uuid, std::uint8_t required) {
  for (const auto& c : all) {
    if (c.uuid == uuid && (c.properties & required) == required) return c;
  }
  return std::nullopt;
}

// Connects with the retry: one more attempt after a disconnect and a pause.
wexel::Status connect_with_retry(BlePeripheral& p, const std::string& name, const BleTimings& t) {
  auto first = p.connect(limited(t.connect_limit));
  if (first) return {};
  // The failed attempt is given up explicitly, so the second one does not start on top of it.
  disconnect_with_timeout(p, t);
  wexel::sleep_for(t.connect_retry_pause);
  auto second = p.connect(limited(t.connect_limit));
  if (second) return {};
  disconnect_with_timeout(p, t);
  // The later error is named before the first one, an order the text's placeholders depend on.
  return wexel::err(
      format_text(texts::kConnectFailed, {name, second.error().text, first.error().text}));
}

// Discovers the services with the retry: reconnect after a disconnect and a pause.
wexel::Status discover_with_retry(BlePeripheral& p, const std::string& name, const BleTimings& t) {
  auto first = p.discover_services(limited(t.discover_limit));
  if (first) return {};
  disconnect_with_timeout(p, t);
  wexel::sleep_for(t.discover_retry_pause);
  // The disconnect above dropped the connection, so discovery can be repeated only after a new
  // connect. That connect gets a single attempt.
  auto reconnect = p.connect(limited(t.connect_limit));
  if (!reconnect) {
    disconnect_with_timeout(p, t);
    return wexel::err(
        format_text(texts::kReconnectFailed, {name, reconnect.error().text, first.error().text}));
  }
  auto second = p.discover_services(limited(t.discover_limit));
  if (second) return {};
  disconnect_with_timeout(p, t);
  return wexel::err(
      format_text(texts::kDiscoverFailed, {name, second.error().text, first.error().text}));
}

}  // namespace

void disconnect_with_timeout(BlePeripheral& peripheral, const BleTimings& timings) {
  (void)peripheral.disconnect(limited(timings.disconnect_limit));
}

void apply_initial_battery(BluetoothMotionConnection& link, const BluetoothMotionDevice& device,
                           const std::optional<BatteryReading>& status_reading,
                           const std::optional<BatteryReading>& level_reading) {
  // A status reading is taken whole: if it has no percent, the link has none either, and the
  // scan's value is not mixed in.
  if (status_reading) {
    link.battery_millivolts = status_reading->battery_millivolts;
    link.battery_percent = status_reading->battery_percent;
    link.charging = status_reading->charging;
    link.external_power = status_reading->external_power;
    return;
  }
  link.battery_millivolts = device.battery_millivolts;
  link.charging = device.battery_charging;
  link.external_power = device.external_power;
  // A level reading of 80 beats a scan percent of 55. Without a level reading 55 is used, while a
  // scan percent of 0 or 101 leaves the percent unknown.
  if (level_reading && level_reading->battery_percent) {
    link.battery_percent = level_reading->battery_percent;
  } else if (device.battery_percent && *device.battery_percent >= 1 &&
             *device.battery_percent <= 100) {
    link.battery_percent = device.battery_percent;
  } else {
    link.battery_percent.reset();
  }
}

wexel::Result<BluetoothMotionConnection> link_sensor(const wexel::AppHandle& app,
                                                     const SharedRegistry& registry,
                                                     const ScannedSensor& sensor,
                                                     const BleSetup& setup) {
  const BleTimings& t = setup.timings;
  BlePeripheral& p = *sensor.peripheral;
  const BluetoothMotionDevice& device = sensor.device;
  const std::string& name = device.name;

  auto connected = p.is_connected({});
  if (!connected) {
    return wexel::err(format_text(texts::kConnectionStateFailed, {name, connected.error().text}));
  }
  // A sensor that is already connected skips this step, but its services are discovered in either
  // case.
  if (!*connected) {
    if (auto c = connect_with_retry(p, name, t); !c) return wexel::err(std::move(c).error());
  }
  if (auto d = discover_with_retry(p, name, t); !d) return wexel::err(std::move(d).error());

  Uuid uuids[4];
  // The order must match the indexes used below: 0 motion, 1 selection, 2 battery level, 3 status.
  const std::string_view texts_of_uuids[4] = {
      kMotionCharacteristicUuid, kSelectionCharacteristicUuid, kBatteryLevelCharacteristicUuid,
      kStatusCharacteristicUuid};
  for (int i = 0; i < 4; ++i) {
    auto parsed = parse_uuid(texts_of_uuids[i]);
    if (!parsed.uuid) return wexel::err(format_text(texts::kInvalidProtocolUuid, {parsed.error}));
    uuids[i] = *parsed.uuid;
  }

  const std::vector<Characteristic> all = p.characteristics();
  // Taps arrive as notifications, so a motion characteristic that cannot notify counts as missing.
  auto motion = find_characteristic(all, uuids[0], kPropertyNotify);
  if (!motion) {
    disconnect_with_timeout(p, t);
    return wexel::err(format_text(texts::kOldFirmware, {name}));
  }
  // The write bit is required because the selection byte is sent as a write with response.
  auto selection = find_characteristic(all, uuids[1], kPropertyWrite);
  if (!selection) {
    disconnect_with_timeout(p, t);
    return wexel::err(format_text(texts::kNoSelectionFeature, {name}));
  }
  // Both are optional and are looked up without a property check; the reads below may fail without
  // failing the link.
  auto battery = find_characteristic(all, uuids[2], 0);
  auto status = find_characteristic(all, uuids[3], 0);

  std::optional<BatteryReading> status_reading;
  if (status) {
    if (auto value = p.read(*status, {})) {
      status_reading = parse_status_packet(value->data(), value->size());
    }
  }
  std::optional<BatteryReading> level_reading;
  if (battery) {
    if (auto value = p.read(*battery, {})) {
      level_reading = parse_battery_level(value->data(), value->size());
    }
  }

  BluetoothMotionConnection link;
  link.id = device.id;
  link.name = device.name;
  link.short_id = device.short_id;
  link.peripheral = sensor.peripheral;
  // Each link gets a flag of its own. Besides stopping the listener, it lets the listener tell
  // this link from a newer one with the same id.
  link.stop = make_stop_flag();
  link.motion_characteristic = *motion;
  link.selection_characteristic = *selection;
  link.battery_characteristic = battery;
  link.status_characteristic = status;
  apply_initial_battery(link, device, status_reading, level_reading);
  link.rssi = device.rssi;
  link.selected = false;

  // Must come after every field is set, since the listener takes its names, peripheral, flag and
  // first battery values from the record. If the stream cannot be opened, the flag is already
  // raised when the link is returned.
  start_notification_listener(app, registry, link, t);
  return link;
}

}  // namespace orvik_lib::bluetooth_motion
