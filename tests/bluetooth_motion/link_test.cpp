/*
 * Drives link_sensor against a scripted fake peripheral and checks the resulting link, the error
 * text and the order of Bluetooth calls. A link is made by asking for the connection state,
 * connecting if needed, discovering, reading status and battery, and opening the notifications. A
 * failed connect or discovery gets one second attempt after a disconnect, and the final error
 * names both causes. The initial battery values are also tested on their own, through
 * apply_initial_battery.
 */
#include "bluetooth_motion/link.h"

#include <functional>

#include "bluetooth_motion/fixture.h"

namespace fake_ble {
namespace {

class LinkTest : public BleFixture {
 public:
  std::shared_ptr<FakePeripheral> sensor = add_sensor("A", 1, "VX Sensor A");

  // Carries no battery values, so readings in the resulting link come from the peripheral unless a
  // test adds some. The sensor member is read at call time, which lets a test replace it between
  // links.
  ScannedSensor scanned() {
    ScannedSensor s;
    s.peripheral = sensor;
    s.device.id = id_of(1);
    s.device.name = "VX Sensor A";
    s.device.short_id = "A";
    s.device.rssi = -50;
    return s;
  }

  wexel::Result<BluetoothMotionConnection> link() {
    return link_sensor(app, state.registry, scanned(), setup);
  }
};

TEST_F(LinkTest, LinksAndStartsTheListener) {
  auto r = link();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, id_of(1));
  EXPECT_EQ(r->name, "VX Sensor A");
  EXPECT_EQ(r->short_id, "A");
  EXPECT_EQ(r->rssi, -50);
  // Linking does not select; the selection is a separate step.
  EXPECT_FALSE(r->selected);
  EXPECT_EQ(role_of(r->motion_characteristic.uuid), "motion");
  EXPECT_EQ(role_of(r->selection_characteristic.uuid), "selection");
  EXPECT_TRUE(r->status_characteristic && r->battery_characteristic);
  EXPECT_EQ(r->battery_millivolts, 3900);
  EXPECT_EQ(r->battery_percent, 80);
  EXPECT_EQ(world->calls(),
            (std::vector<std::string>{"is_connected A", "connect A", "discover A", "read A status",
                                      "read A battery", "notifications A"}));
}

TEST_F(LinkTest, ConnectedSensorIsOnlyDiscovered) {
  sensor->connected = true;
  ASSERT_TRUE(link());
  EXPECT_TRUE(world->calls_starting("connect").empty());
  EXPECT_EQ(world->calls_starting("discover").size(), 1u);
}

TEST_F(LinkTest, SecondConnectAttemptRescuesTheLink) {
  // One scripted failure is used up by the first attempt, and the second then succeeds. The single
  // disconnect clears up between the two.
  sensor->connect_answers = {fail("first")};
  ASSERT_TRUE(link());
  EXPECT_EQ(world->calls_starting("connect").size(), 2u);
  EXPECT_EQ(world->calls_starting("disconnect").size(), 1u);
}

TEST_F(LinkTest, FailuresNameTheSensorAndBothAttempts) {
  struct Case {
    const char* what;
    std::function<void(FakePeripheral&)> arrange;
    std::string message;
    // Each failed attempt is followed by one disconnect, so two failures give 2. An unknown
    // connection state fails before any attempt and gives 0.
    std::size_t disconnects;
  };
  const Case cases[] = {
      {"connection state unknown", [](FakePeripheral& p) { p.is_connected_answer = fail("q"); },
       "无法读取 VX Sensor A 的连接状态：q", 0},
      {"both connects fail",
       [](FakePeripheral& p) {
         p.connect_answers = {fail("A1"), fail("B2")};
       },
       "无法连接 VX Sensor A：B2；首次尝试：A1", 2},
      {"discovery fails, reconnect fails",
       [](FakePeripheral& p) {
         p.discover_answers = {fail("D")};
         // The ok() lets the first connect through to the failing discovery; R then meets the
         // reconnect. The message puts the last error first and the original cause, D, after it.
         p.connect_answers = {ok(), fail("R")};
       },
       "无法重新连接 VX Sensor A：R；首次读取动作服务：D", 2},
      {"both discoveries fail",
       [](FakePeripheral& p) {
         p.discover_answers = {fail("D"), fail("E")};
       },
       "无法读取 VX Sensor A 的动作服务：E；首次尝试：D", 2},
      {"motion characteristic without notify",
       [](FakePeripheral& p) { p.characteristic_list[0].properties = kPropertyRead; },
       "VX Sensor A 仍是旧固件，请重新烧录后再连接", 1},
      {"selection characteristic without write",
       [](FakePeripheral& p) {
         // Write without response is not enough: the selection characteristic has to offer a
         // confirmed write. Entry 0 of the list is motion, entry 1 is selection.
         p.characteristic_list[1].properties = kPropertyWriteWithoutResponse;
       },
       "VX Sensor A 缺少设备选择功能，请重新烧录后再连接", 1},
      {"neither", [](FakePeripheral& p) { p.characteristic_list = {}; },
       "VX Sensor A 仍是旧固件，请重新烧录后再连接", 1},
  };
  for (const auto& c : cases) {
    // A new peripheral for each case keeps scripted answers and changed characteristics from
    // leaking into the next one.
    sensor = make_sensor(world, "A", 1, "VX Sensor A");
    c.arrange(*sensor);
    // Disconnects are counted per case, so the log must start empty.
    world->clear_calls();
    auto r = link();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.message) << c.what;
    EXPECT_EQ(world->calls_starting("disconnect").size(), c.disconnects) << c.what;
    EXPECT_TRUE(world->calls_starting("notifications").empty()) << c.what;  // no listener
  }
}

TEST_F(LinkTest, HangingConnectsEndAtTheirLimits) {
  sensor->connect_answers = {hang(), hang()};
  sensor->disconnect_answer = hang();
  const auto start = wexel::Clock::now();
  auto r = link();
  const auto took = wexel::Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法连接 VX Sensor A：timed out；首次尝试：timed out");
  const auto& t = setup.timings;
  // Connect, disconnect, pause, connect, disconnect, where the four calls each run into their
  // limit. The hanging disconnects cost time but do not show up in the error text.
  const auto bound = 2 * t.connect_limit + 2 * t.disconnect_limit + t.connect_retry_pause;
  // The 5 ms allow for timer rounding, the 300 ms below for a busy machine.
  EXPECT_GE(took, bound - 5ms);
  EXPECT_LT(took, bound + 300ms);
}

TEST(BleInitialBattery, StatusReadingReplacesElseTheScanFillsIn) {
  BluetoothMotionDevice device;
  device.battery_millivolts = 3700;
  device.battery_percent = 42;
  device.battery_charging = true;
  device.external_power = false;
  const BatteryReading level{std::nullopt, 90, std::nullopt, std::nullopt};
  // The percent is absent, as it is after decoding a status packet with percent 101.
  const BatteryReading status_no_percent{4000, std::nullopt, false, true};

  struct Case {
    const char* what;
    std::optional<BatteryReading> status;
    std::optional<BatteryReading> level;
    std::optional<std::uint8_t> device_percent;
    BatteryReading expected;  // millivolts, percent, charging, external power
  };
  // A status reading replaces all four values, even with an absent percent: neither level 90 nor
  // device 42 fills the gap. Without a status, voltage and flags come from the scan, and the
  // percent from the level or else from the scan, where just 1 to 100 counts.
  const Case cases[] = {
      {"status with percent 101 wins over the level",
       status_no_percent,
       level,
       42,
       {4000, std::nullopt, false, true}},
      {"level percent", std::nullopt, level, 42, {3700, 90, true, false}},
      {"device percent", std::nullopt, std::nullopt, 42, {3700, 42, true, false}},
      {"device percent 0 is none",
       std::nullopt,
       std::nullopt,
       0,
       {3700, std::nullopt, true, false}},
      {"device percent 101 is none",
       std::nullopt,
       std::nullopt,
       101,
       {3700, std::nullopt, true, false}},
  };
  for (const auto& c : cases) {
    // Overrides the 42 set above, since the cases differ in what the scan reported.
    device.battery_percent = c.device_percent;
    BluetoothMotionConnection link;
    apply_initial_battery(link, device, c.status, c.level);
    EXPECT_EQ((BatteryReading{link.battery_millivolts, link.battery_percent, link.charging,
                              link.external_power}),
              c.expected)
        << c.what;
  }
}

TEST_F(LinkTest, FailedReadsFallBackToTheScan) {
  sensor->read_answers["status"] = fail("no");
  // A level of 0 is no reading, so both sources on the sensor fail and the 33 of the scan is used.
  // The scan has no voltage, so that stays empty.
  sensor->values["battery"] = {0};
  ScannedSensor s = scanned();
  s.device.battery_percent = 33;
  auto r = link_sensor(app, state.registry, s, setup);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->battery_percent, 33);
  EXPECT_FALSE(r->battery_millivolts);
}

}  // namespace
}  // namespace fake_ble
