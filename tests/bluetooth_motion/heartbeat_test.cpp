/*
 * Runs the heartbeat against fake peripherals and judges it by the call log and the recorded
 * events. Links are put straight into the registry, a selection is set, and start() launches the
 * heartbeat with a stop flag that the registry holds too. From then on the heartbeat works on its
 * own, so the tests wait for logged writes, for events or for the runtime to fall idle before they
 * check. Links and selection have to be in place before start(), because an empty selection ends
 * the heartbeat.
 */
#include "bluetooth_motion/heartbeat.h"

#include "bluetooth_motion/fixture.h"

namespace fake_ble {
namespace {

class HeartbeatTest : public BleFixture {
 public:
  StopFlag flag = make_stop_flag();

  // Stores a link for the sensor (no listener) with 80 %, 3900 mV.
  std::shared_ptr<FakePeripheral> linked(const std::string& label, std::uint8_t n,
                                         bool with_readings = true) {
    auto p = add_sensor(label, n, "VX Sensor " + label);
    BluetoothMotionConnection link;
    link.id = id_of(n);
    link.name = "VX Sensor " + label;
    link.peripheral = p;
    link.stop = make_stop_flag();
    link.motion_characteristic = characteristic("motion", kPropertyNotify);
    link.selection_characteristic = characteristic("selection", kPropertyWrite);
    // Without these two characteristics the heartbeat has nothing to read from the sensor and just
    // writes the selection byte.
    if (with_readings) {
      link.status_characteristic = characteristic("status", kPropertyRead);
      link.battery_characteristic = characteristic("battery", kPropertyRead);
    }
    // These values remain when a reading lacks a field, so 80 or 3900 in an expectation means that
    // nothing replaced it.
    link.battery_percent = 80;
    link.battery_millivolts = 3900;
    link.charging = false;
    link.external_power = false;
    state.registry->lock()->sensors[link.id] = link;
    return p;
  }

  void select(std::vector<std::string> ids) {
    state.registry->lock()->selected_ids = std::move(ids);
  }

  void start() {
    // The registry and the heartbeat get the same flag, so a test can end the run through either
    // one.
    state.registry->lock()->session_stop = flag;
    start_heartbeat(app, state.registry, flag, setup.timings);
  }

  // Waits for `cycles` further selection writes to the sensor.
  bool wait_writes(const std::string& label, std::size_t count) {
    // The prefix matches both byte values, and the count covers the whole call log, earlier writes
    // included.
    return eventually(
        [&] { return world->calls_starting("write " + label + " selection").size() >= count; });
  }

  BatteryReading stored(std::uint8_t n) {
    auto locked = state.registry->lock();
    const auto& l = locked->sensors.at(id_of(n));
    return {l.battery_millivolts, l.battery_percent, l.charging, l.external_power};
  }
};

TEST_F(HeartbeatTest, WritesTheSelectionByteToEveryLinkEachCycle) {
  linked("A", 1);
  linked("B", 2);
  linked("C", 3, false);
  select({id_of(2)});
  start();
  // The links are visited in no fixed order, so wait for two cycles' writes to each.
  for (const char* label : {"A", "B", "C"}) ASSERT_TRUE(wait_writes(label, 2)) << label;
  // Byte 1 goes to the selected sensor, byte 2 to a linked sensor that is not selected.
  EXPECT_GE(world->calls_starting("write B selection 1").size(), 2u);
  EXPECT_GE(world->calls_starting("write A selection 2").size(), 2u);
  EXPECT_TRUE(world->calls_starting("write B selection 2").empty());
  EXPECT_TRUE(world->calls_starting("read C").empty());
  EXPECT_FALSE(world->calls_starting("read A status").empty());
  EXPECT_FALSE(world->calls_starting("read A battery").empty());
}

TEST_F(HeartbeatTest, StatusReadingWinsAndOnlyPresentValuesAreStored) {
  struct Case {
    const char* what;
    wexel::Bytes status;
    wexel::Bytes level;
    BatteryReading expected;
  };
  // In the first case 0x95, 0x11 is 0x1195 = 4501 mV, just out of range, so level 60 is used and
  // 3900 stays. In the third the status is valid but its percent 101 is not: 4000 is stored, 80
  // stays, and level 62 is not used.
  const Case cases[] = {
      {"status not valid, level valid", {1, 50, 0x95, 0x11, 0x04}, {60}, {3900, 60, false, false}},
      {"status four bytes long, level valid", {1, 50, 0x3C, 0x0F}, {61}, {3900, 61, false, false}},
      {"status percent above 100", status_packet(101, 4000, 0x06), {62}, {4000, 80, true, false}},
      {"status and level disagree", status_packet(40, 3800, 0x04), {90}, {3800, 40, false, false}},
  };
  std::uint8_t n = 1;
  for (const auto& c : cases) {
    const std::string label(1, static_cast<char>('A' + n));
    auto p = linked(label, n);
    p->values["status"] = c.status;
    p->values["battery"] = c.level;
    ++n;
  }
  // The selection must not be empty, or the heartbeat would end before it reads anything.
  select({id_of(100)});  // none of them selected
  start();
  // Waiting for a single write relies on the cycle storing a sensor's readings before it writes to
  // that sensor.
  for (std::uint8_t i = 1; i < n; ++i) {
    ASSERT_TRUE(wait_writes(std::string(1, static_cast<char>('A' + i)), 1));
  }
  n = 1;
  for (const auto& c : cases) EXPECT_EQ(stored(n++), c.expected) << c.what;
  EXPECT_TRUE(events(texts::kStatusEvent).empty());  // not selected: stored silently
}

TEST_F(HeartbeatTest, ReportsChangesOfTheSelectedSensorOnce) {
  auto a = linked("A", 1);
  a->values["status"] = status_packet(75, 3850, 0x04);
  select({id_of(1)});
  start();
  // The first cycle turns 80 and 3900 into 75 and 3850 and reports that; the next ones read the
  // same values and must stay quiet.
  ASSERT_TRUE(wait_writes("A", 3));
  auto statuses = events(texts::kStatusEvent);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["batteryPercent"], 75);
  EXPECT_EQ(statuses[0]["batteryMillivolts"], 3850);
  EXPECT_EQ(statuses[0]["connected"], true);
}

TEST_F(HeartbeatTest, FailedWriteToTheSelectedSensorIsReportedEveryCycle) {
  auto a = linked("A", 1, false);
  auto b = linked("B", 2, false);
  a->write_answers["selection"] = fail("link lost");
  b->write_answers["selection"] = fail("not reported");
  select({id_of(1)});
  start();
  auto statuses = wait_events(texts::kStatusEvent, 2);
  ASSERT_GE(statuses.size(), 2u);
  for (const auto& s : statuses) {
    EXPECT_EQ(
        s.dump(),
        R"({"connected":false,"deviceId":"00000000-0000-0000-0000-000000000001",)"
        R"("deviceName":"VX Sensor A","batteryPercent":80,"batteryMillivolts":3900,)"
        R"("batteryCharging":false,"externalPower":false,"message":"设备通信中断：link lost"})");
  }
  // A failed write does not drop the link: the event says connected false, yet both entries stay
  // and are tried again.
  EXPECT_EQ(link_count(), 2u);
}

TEST_F(HeartbeatTest, EndsOnAnEmptySelectionOrItsFlag) {
  linked("A", 1);
  select({});
  start();
  EXPECT_TRUE(app.runtime().wait_idle(2s));
  EXPECT_TRUE(world->calls_starting("write").empty());

  select({id_of(1)});
  // start() passes on the member, so the new flag has to be assigned before the call.
  flag = make_stop_flag();
  start();
  ASSERT_TRUE(wait_writes("A", 1));
  flag->store(true);
  EXPECT_TRUE(app.runtime().wait_idle(2s));
  const auto writes = world->calls_starting("write").size();
  // Three pauses would be time enough for more writes if a heartbeat were still running.
  std::this_thread::sleep_for(setup.timings.heartbeat_pause * 3);
  EXPECT_EQ(world->calls_starting("write").size(), writes);
}

TEST_F(HeartbeatTest, ReleaseDuringThePauseStopsFurtherWrites) {
  linked("A", 1, false);
  // The timings are handed over at start, so the longer pause must be set first.
  setup.timings.heartbeat_pause = 200ms;
  select({id_of(1)});
  start();
  std::this_thread::sleep_for(50ms);  // inside the first pause
  {
    // Both changes are made under one lock, so a cycle that takes the registry lock sees them
    // together.
    auto locked = state.registry->lock();
    locked->selected_ids.clear();
    locked->session_stop->store(true);
  }
  EXPECT_TRUE(app.runtime().wait_idle(2s));
  EXPECT_TRUE(world->calls_starting("write").empty());
}

}  // namespace
}  // namespace fake_ble
