/*
 * Pins the exact JSON text of connection status, scanned device and tap event, and the rule for
 * merging a battery reading into a link. Whole dumps are compared as strings, so a reordered key,
 * a missing null or a changed escape fails the test. The values are built by hand, without a
 * registry or peripherals.
 */
#include <gtest/gtest.h>

#include "bluetooth_motion/status.h"
#include "bluetooth_motion/texts.h"

namespace orvik_lib::bluetooth_motion {
namespace {

std::string dump(const wexel::OrderedJson& j) { return j.dump(); }

// Leaves the battery and power fields unset, so they serialize as null until a test fills them in.
BluetoothMotionConnection link_named(std::string id, std::string name) {
  BluetoothMotionConnection link;
  link.id = std::move(id);
  link.name = std::move(name);
  return link;
}

TEST(BleStatusJson, WritesEveryKeyInOrder) {
  EXPECT_EQ(
      dump(serialize_bluetooth_motion_status(BluetoothMotionStatus::empty())),
      R"({"connected":false,"deviceId":null,"deviceName":null,"batteryPercent":null,)"
      R"("batteryMillivolts":null,"batteryCharging":null,"externalPower":null,"message":null})");
  EXPECT_EQ(dump(serialize_bluetooth_motion_status(BluetoothMotionStatus::unavailable())),
            R"({"connected":false,"deviceId":null,"deviceName":null,"batteryPercent":null,)"
            R"("batteryMillivolts":null,"batteryCharging":null,"externalPower":null,)"
            R"("message":"已选设备当前不可用"})");

  auto link = link_named("00000000-0000-0000-0000-aabbccddeeff", "VX Sensor L1");
  EXPECT_EQ(dump(serialize_bluetooth_motion_status(BluetoothMotionStatus::of_link(link, true))),
            R"({"connected":true,"deviceId":"00000000-0000-0000-0000-aabbccddeeff",)"
            R"("deviceName":"VX Sensor L1","batteryPercent":null,"batteryMillivolts":null,)"
            R"("batteryCharging":null,"externalPower":null,"message":null})");

  // Zero and false are real readings and must be written as such; a truthiness test in the
  // serializer would turn them into null.
  link.battery_percent = 0;
  link.battery_millivolts = 0;
  link.charging = false;
  link.external_power = true;
  EXPECT_EQ(dump(serialize_bluetooth_motion_status(
                BluetoothMotionStatus::of_link(link, false, "设备通信中断：a \"b\" \\ c"))),
            R"({"connected":false,"deviceId":"00000000-0000-0000-0000-aabbccddeeff",)"
            R"("deviceName":"VX Sensor L1","batteryPercent":0,"batteryMillivolts":0,)"
            R"("batteryCharging":false,"externalPower":true,)"
            R"("message":"设备通信中断：a \"b\" \\ c"})");
}

TEST(BleDeviceJson, WritesTheTenKeysInOrder) {
  // Fields left unset differ in form: shortId is an empty string, the battery values are null and
  // selected is false.
  BluetoothMotionDevice d;
  d.id = "00000000-0000-0000-0000-000000000001";
  d.name = "VX 腕部传感器";
  d.rssi = -61;
  d.battery_percent = 55;
  d.connected = true;
  EXPECT_EQ(dump(serialize_bluetooth_motion_device(d)),
            R"({"id":"00000000-0000-0000-0000-000000000001","name":"VX 腕部传感器","shortId":"",)"
            R"("batteryPercent":55,"batteryMillivolts":null,"batteryCharging":null,)"
            R"("externalPower":null,"rssi":-61,"connected":true,"selected":false})");
}

TEST(BleTapJson, WritesTheBleForm) {
  DecodedTap tap;
  tap.source = "clap";
  tap.sequence = 65535;
  // The peak lies just before the 32-bit microsecond counter wraps and the detection just after:
  // 296 µs up to the wrap plus 500 gives 796 µs, or 0.796 ms. The serializer writes all three as
  // given, even with detectedUs below peakUs.
  tap.peak_us = 4294967000u;
  tap.detected_us = 500;
  tap.latency_ms = 0.796;
  EXPECT_EQ(dump(serialize_motion_tap_event(tap, "id-1", "VX Sensor R")),
            R"({"peakUs":4294967000,"detectedUs":500,"latencyMs":0.796,"source":"clap",)"
            R"("sequence":65535,"deviceId":"id-1","deviceName":"VX Sensor R"})");
}

TEST(BleBatteryMerge, ReplacesPresentValuesOnly) {
  BluetoothMotionConnection link;
  link.battery_percent = 50;
  link.charging = true;
  EXPECT_FALSE(apply_battery_reading(link, BatteryReading{}));
  // The result tells whether anything changed, so 50 and true, which the link already holds, give
  // false just like an empty reading.
  EXPECT_FALSE(apply_battery_reading(link, BatteryReading{std::nullopt, 50, true, std::nullopt}));
  EXPECT_TRUE(apply_battery_reading(link, BatteryReading{3900, std::nullopt, false, false}));
  // The last reading had no percentage, so the stored 50 survives; an absent value does not erase
  // a known one.
  EXPECT_EQ(link.battery_percent, 50);
  EXPECT_EQ(link.battery_millivolts, 3900);
  EXPECT_EQ(link.charging, false);
  EXPECT_EQ(link.external_power, false);
}

}  // namespace
}  // namespace orvik_lib::bluetooth_motion
