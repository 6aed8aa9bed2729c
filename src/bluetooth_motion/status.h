// What the page sees of the sensors: link statuses, scan items and tap events, as
// compact JSON objects with their keys in a fixed order and every key always written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bluetooth_motion/protocol.h"
#include "bluetooth_motion/state.h"
#include "wexel/json.h"

namespace orvik_lib::bluetooth_motion {

struct BluetoothMotionStatus {
  bool connected = false;
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  std::optional<std::uint8_t> battery_percent;
  std::optional<std::uint16_t> battery_millivolts;
  std::optional<bool> battery_charging;
  std::optional<bool> external_power;
  std::optional<std::string> message;

  // The status of a link; `connected` and `message` come from the caller.
  static BluetoothMotionStatus of_link(const BluetoothMotionConnection& link, bool connected,
                                       std::optional<std::string> message = std::nullopt);
  // Not connected, nothing known.
  static BluetoothMotionStatus empty();
  // Not connected: the first selected sensor has no link.
  static BluetoothMotionStatus unavailable();
};

// One scan result.
struct BluetoothMotionDevice {
  std::string id;
  std::string name;
  std::string short_id;
  std::optional<std::uint8_t> battery_percent;
  std::optional<std::uint16_t> battery_millivolts;
  std::optional<bool> battery_charging;
  std::optional<bool> external_power;
  std::optional<std::int16_t> rssi;
  bool connected = false;
  bool selected = false;
};

// Applies a reading field by field (a present value replaces the stored one, an absent one
// keeps it); true when any of the four battery values changed.
bool apply_battery_reading(BluetoothMotionConnection& link, const BatteryReading& reading);

// Member writers shared by the status and the scan item.
void serialize_battery_percent(wexel::OrderedJson& object, std::optional<std::uint8_t> value);
void serialize_battery_millivolts(wexel::OrderedJson& object, std::optional<std::uint16_t> value);

wexel::OrderedJson serialize_bluetooth_motion_status(const BluetoothMotionStatus& status);
wexel::OrderedJson serialize_bluetooth_motion_device(const BluetoothMotionDevice& device);
// The "motion-tap" payload of a tap from a BLE sensor.
wexel::OrderedJson serialize_motion_tap_event(const DecodedTap& tap, const std::string& device_id,
                                              const std::string& device_name);

}  // namespace orvik_lib::bluetooth_motion
