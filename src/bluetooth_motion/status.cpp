#include "bluetooth_motion/status.h"

#include <tuple>

#include "bluetooth_motion/texts.h"

namespace orvik_lib::bluetooth_motion {

namespace {

template <class T>
wexel::OrderedJson optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

BluetoothMotionStatus BluetoothMotionStatus::of_link(const BluetoothMotionConnection& link,
                                                     bool connected,
                                                     std::optional<std::string> message) {
  BluetoothMotionStatus s;
  s.connected = connected;
  s.device_id = link.id;
  s.device_name = link.name;
  s.battery_percent = link.battery_percent;
  s.battery_millivolts = link.battery_millivolts;
  s.battery_charging = link.charging;
  s.external_power = link.external_power;
  s.message = std::move(message);
  return s;
}

BluetoothMotionStatus BluetoothMotionStatus::empty() { return {}; }

BluetoothMotionStatus BluetoothMotionStatus::unavailable() {
  BluetoothMotionStatus s;
  s.message = std::string(texts::kSelectedUnavailable);
  return s;
}

bool apply_battery_reading(BluetoothMotionConnection& link, const BatteryReading& reading) {
  const auto before =
      std::tie(link.battery_percent, link.battery_millivolts, link.charging, link.external_power);
  const auto old = std::make_tuple(link.battery_percent, link.battery_millivolts, link.charging,
                                   link.external_power);
  if (reading.battery_percent) link.battery_percent = reading.battery_percent;
  if (reading.battery_millivolts) link.battery_millivolts = reading.battery_millivolts;
  if (reading.charging) link.charging = reading.charging;
  if (reading.external_power) link.external_power = reading.external_power;
  return before != old;
}

void serialize_battery_percent(wexel::OrderedJson& object, std::optional<std::uint8_t> value) {
  object["batteryPercent"] = optional_json(value);
}

void serialize_battery_millivolts(wexel::OrderedJson& object, std::optional<std::uint16_t> value) {
  object["batteryMillivolts"] = optional_json(value);
}

wexel::OrderedJson serialize_bluetooth_motion_status(const BluetoothMotionStatus& status) {
  wexel::OrderedJson o = wexel::OrderedJson::object();
  o["connected"] = status.connected;
  o["deviceId"] = optional_json(status.device_id);
  o["deviceName"] = optional_json(status.device_name);
  serialize_battery_percent(o, status.battery_percent);
  serialize_battery_millivolts(o, status.battery_millivolts);
  o["batteryCharging"] = optional_json(status.battery_charging);
  o["externalPower"] = optional_json(status.external_power);
  o["message"] = optional_json(status.message);
  return o;
}

wexel::OrderedJson serialize_bluetooth_motion_device(const BluetoothMotionDevice& device) {
  wexel::OrderedJson o = wexel::OrderedJson::object();
  o["id"] = device.id;
  o["name"] = device.name;
  o["shortId"] = device.short_id;
  serialize_battery_percent(o, device.battery_percent);
  serialize_battery_millivolts(o, device.battery_millivolts);
  o["batteryCharging"] = optional_json(device.battery_charging);
  o["externalPower"] = optional_json(device.external_power);
  o["rssi"] = optional_json(device.rssi);
  o["connected"] = device.connected;
  o["selected"] = device.selected;
  return o;
}

wexel::OrderedJson serialize_motion_tap_event(const DecodedTap& tap, const std::string& device_id,
                                              const std::string& device_name) {
  wexel::OrderedJson o = wexel::OrderedJson::object();
  o["peakUs"] = tap.peak_us;
  o["detectedUs"] = tap.detected_us;
  o["latencyMs"] = tap.latency_ms;
  o["source"] = std::string(tap.source);
  o["sequence"] = tap.sequence;
  o["deviceId"] = device_id;
  o["deviceName"] = device_name;
  return o;
}

}  // namespace orvik_lib::bluetooth_motion
