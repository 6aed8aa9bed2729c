/*
 * Feeds notifications, silence and stream ends to a running listener and checks the registry and
 * the recorded events. Taps of the selected sensor become tap events, while battery changes are
 * stored for any linked sensor and reported for the selected one. A lost connection or an ended
 * stream removes the link and, for a selected sensor, reports it and clears the selection. The
 * listener runs beside the test, so expected events are waited for, and expected silence is
 * checked after a short sleep or a later tap.
 */
#include "bluetooth_motion/listener.h"

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/fixture.h"
#include "wexel/core.h"

namespace fake_ble {
namespace {

namespace bm = orvik_lib::bluetooth_motion;

class ListenerTest : public BleFixture {
 public:
  std::shared_ptr<FakePeripheral> a = add_sensor("A", 1, "VX Sensor A");

  // Links A directly (battery 80 %, 3900 mV) and starts its listener.
  BluetoothMotionConnection link_a(bool selected) {
    BluetoothMotionConnection link;
    link.id = id_of(1);
    link.name = "VX Sensor A";
    link.peripheral = a;
    link.stop = make_stop_flag();
    link.battery_percent = 80;
    link.battery_millivolts = 3900;
    link.charging = false;
    link.external_power = false;
    {
      // The lock ends with this block. Starting the listener while holding it would block as soon
      // as the listener needs the registry itself.
      auto locked = state.registry->lock();
      locked->sensors[link.id] = link;
      if (selected) locked->selected_ids = {link.id};
    }
    // After a silence the listener asks for the connection state, and a sensor that is not
    // connected would count as lost.
    a->set_connected(true);
    start_notification_listener(app, state.registry, link, setup.timings);
    return link;
  }

  // Empty both when the link is gone and when its percent is unknown.
  std::optional<std::uint8_t> stored_percent() {
    auto locked = state.registry->lock();
    auto it = locked->sensors.find(id_of(1));
    if (it == locked->sensors.end()) return std::nullopt;
    return it->second.battery_percent;
  }

  // Sends a last tap and waits for it, so that everything before it has been handled.
  void settle(bool selected) {
    // Battery 0 is no reading, so this tap cannot cause a status event of its own and disturb the
    // counts.
    a->notify("motion", motion_packet(1, 999, 0, 0, 0));
    if (selected) {
      wait_events(texts::kTapEvent, events(texts::kTapEvent).size() + 1);
    } else {
      // An unselected sensor produces no event to wait for, so a fixed time has to do.
      std::this_thread::sleep_for(30ms);
    }
  }
};

TEST_F(ListenerTest, SelectedSensorTapsBecomeEventsAfterBatteryChanges) {
  link_a(true);
  a->notify("motion", motion_packet(1, 7, 1000, 13500, 80));       // same battery: tap only
  // The 32-bit microsecond counter wraps between peak and detection: 296 µs up to 4294967296 plus
  // 500 µs make 796 µs, or 0.796 ms.
  a->notify("motion", motion_packet(2, 8, 4294967000u, 500, 75));  // status, then tap
  a->notify("motion", motion_packet(1, 9, 0, 0, 0));               // battery 0: tap only
  auto taps = wait_events(texts::kTapEvent, 3);
  ASSERT_EQ(taps.size(), 3u);
  EXPECT_EQ(taps[0].dump(),
            R"({"peakUs":1000,"detectedUs":13500,"latencyMs":12.5,"source":"clap","sequence":7,)"
            R"("deviceId":"00000000-0000-0000-0000-000000000001","deviceName":"VX Sensor A"})");
  EXPECT_EQ(taps[1]["latencyMs"], 0.796);
  EXPECT_EQ(taps[1]["source"], "punch");

  // The second tap changes the battery from 80 to 75, and the status event for this comes before
  // the tap event. Motion packets carry no voltage, so the status still shows 3900.
  std::vector<std::string> order;
  for (const auto& e : wexel::recorded_events(app)) order.push_back(e.event);
  EXPECT_EQ(order, (std::vector<std::string>{"motion-tap", "bluetooth-motion-status", "motion-tap",
                                             "motion-tap"}));
  auto status = events(texts::kStatusEvent).at(0);
  EXPECT_EQ(status.dump(),
            R"({"connected":true,"deviceId":"00000000-0000-0000-0000-000000000001",)"
            R"("deviceName":"VX Sensor A","batteryPercent":75,"batteryMillivolts":3900,)"
            R"("batteryCharging":false,"externalPower":false,"message":null})");
  EXPECT_EQ(stored_percent(), 75);
}

TEST_F(ListenerTest, UnselectedSensorUpdatesBatteryWithoutEvents) {
  link_a(false);
  a->notify("motion", motion_packet(1, 1, 0, 10, 60));
  a->notify("battery", {55});
  // Percent 101 leaves the stored 55 alone, while voltage and flags of the same packet are taken.
  // Flags 0x07 mean charging, external power and a valid voltage.
  a->notify("status", status_packet(101, 4000, 0x07));
  EXPECT_TRUE(eventually([&] {
    auto locked = state.registry->lock();
    const auto& l = locked->sensors.at(id_of(1));
    return l.battery_percent == 55 && l.battery_millivolts == 4000 && l.charging == true &&
           l.external_power == true;
  }));
  settle(false);
  EXPECT_TRUE(wexel::recorded_events(app).empty());
}

TEST_F(ListenerTest, StatusAndBatteryValuesReportOnlyChanges) {
  link_a(true);
  a->notify("status", status_packet(101, 3900, 0x04));     // nothing changes
  a->notify("status", status_packet(80, 4010, 0x04));      // voltage changes
  a->notify("battery", {80});                              // unchanged
  a->notify("battery", {0});                               // ignored
  a->notify("status", {1, 2, 3});                          // malformed, ignored
  // The value 1 would be a valid battery percent, so a listener that ignored the characteristic's
  // UUID would report a second change here.
  a->notify("00000000-0000-0000-0000-00000000beef", {1});  // another characteristic
  settle(true);
  auto statuses = events(texts::kStatusEvent);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["batteryMillivolts"], 4010);
  EXPECT_EQ(statuses[0]["batteryPercent"], 80);
  EXPECT_EQ(statuses[0]["connected"], true);
  EXPECT_TRUE(statuses[0]["message"].is_null());
}

TEST_F(ListenerTest, TapWithoutEntryStillFollowsTheSelection) {
  link_a(true);
  // Removes the link but leaves selected_ids as it is. The tap is still reported because it
  // depends on the selection; battery 60 has no entry to be compared with, so no status event
  // follows.
  state.registry->lock()->sensors.clear();
  a->notify("motion", motion_packet(1, 1, 0, 10, 60));
  EXPECT_EQ(wait_events(texts::kTapEvent, 1).size(), 1u);
  EXPECT_TRUE(events(texts::kStatusEvent).empty());
}

TEST_F(ListenerTest, SilenceFromAConnectedSensorIsNotALoss) {
  link_a(true);
  ASSERT_TRUE(world->wait_for_call("is_connected A", 2s));
  // Three silent periods give time for at least a second question; each answer of connected lets
  // the listener go on.
  std::this_thread::sleep_for(setup.timings.listener_silence * 3);
  EXPECT_EQ(link_count(), 1u);
  EXPECT_TRUE(events(texts::kStatusEvent).empty());
  EXPECT_GE(world->calls_starting("is_connected A").size(), 2u);
}

TEST_F(ListenerTest, LossOfASelectedSensorReportsItsBatteryAtStart) {
  link_a(true);
  a->notify("battery", {50});
  ASSERT_EQ(wait_events(texts::kStatusEvent, 1).size(), 1u);
  a->set_connected(false);
  auto statuses = wait_events(texts::kStatusEvent, 2);
  ASSERT_EQ(statuses.size(), 2u);
  // The report carries the 80 that the link had when the listener started, although 50 was stored
  // in the meantime. An ended stream, by contrast, is reported with the latest stored values.
  EXPECT_EQ(statuses[1].dump(),
            R"({"connected":false,"deviceId":"00000000-0000-0000-0000-000000000001",)"
            R"("deviceName":"VX Sensor A","batteryPercent":80,"batteryMillivolts":3900,)"
            R"("batteryCharging":false,"externalPower":false,"message":"腕部传感器连接已断开"})");
  EXPECT_EQ(link_count(), 0u);
  EXPECT_TRUE(selected_ids().empty());
}

TEST_F(ListenerTest, LossOfAnUnselectedSensorIsSilent) {
  link_a(false);
  {
    // The listener is already running and may ask for the state at any moment, so the answer is
    // changed under the fake's lock.
    std::lock_guard lock(a->m);
    a->is_connected_answer = fail("no answer");  // counts as lost
  }
  EXPECT_TRUE(eventually([&] { return link_count() == 0; }));
  EXPECT_TRUE(wexel::recorded_events(app).empty());
}

TEST_F(ListenerTest, EndedStreamOfASelectedSensorIsReportedAndEndsTheSelection) {
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, id_of(1), setup));
  // The battery changes after linking (the heartbeat reads the same value).
  {
    // Selecting also starts the heartbeat, which reads this value. If it still read the old one,
    // it would undo the notified change and add status events.
    std::lock_guard lock(a->m);
    a->values["status"] = status_packet(50, 3700, 0x04);
  }
  a->notify("status", status_packet(50, 3700, 0x04));
  // Whichever of heartbeat and notification stores 50 first reports the change; the other then
  // finds nothing new, so the total stays at two.
  ASSERT_EQ(wait_events(texts::kStatusEvent, 2).size(), 2u);
  a->end_streams("device gone");
  auto statuses = wait_events(texts::kStatusEvent, 3);
  ASSERT_EQ(statuses.size(), 3u);
  // The last values known of the link, as the heartbeat reports an interrupted link.
  EXPECT_EQ(
      statuses[2].dump(),
      R"({"connected":false,"deviceId":"00000000-0000-0000-0000-000000000001",)"
      R"("deviceName":"VX Sensor A","batteryPercent":50,"batteryMillivolts":3700,)"
      R"("batteryCharging":false,"externalPower":false,"message":"设备通信中断：device gone"})");
  EXPECT_EQ(link_count(), 0u);
  EXPECT_TRUE(selected_ids().empty());
  // The interruption is sent as an event but not kept for a later status query.
  EXPECT_EQ((*bm::bluetooth_motion_status(app, state))["message"], nullptr);

  // With nothing left the heartbeat ends; the next selection links the sensor afresh.
  EXPECT_TRUE(eventually([&] { return app.runtime().active() == 0; }));
  // Empties the log so that the count below covers just the new link.
  world->clear_calls();
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, id_of(1), setup));
  EXPECT_EQ(world->calls_starting("notifications A").size(), 1u);
  EXPECT_EQ(link_count(), 1u);
  a->notify("motion", motion_packet(1, 1, 0, 10, 80));
  EXPECT_EQ(wait_events(texts::kTapEvent, 1).size(), 1u);
}

TEST_F(ListenerTest, EndedStreamOfAnUnselectedSensorOnlyDropsItsLink) {
  link_a(false);
  a->end_streams();
  EXPECT_TRUE(eventually([&] { return link_count() == 0; }));
  // Gives a wrongly sent event time to appear.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(wexel::recorded_events(app).empty());
}

TEST_F(ListenerTest, StreamThatCannotBeOpenedCountsAsEnded) {
  a->stream_fails = true;
  link_a(true);
  // No waiting here: the failure is handled before the listener's start returns, and no task is
  // left running.
  auto statuses = events(texts::kStatusEvent);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["connected"], false);
  EXPECT_EQ(statuses[0]["message"], "设备通信中断：no stream");
  EXPECT_EQ(link_count(), 0u);
  EXPECT_TRUE(selected_ids().empty());
  EXPECT_EQ(app.runtime().active(), 0u);

  // Linked by a selection, such a link is not stored and the selection fails.
  auto reply = bm::select_bluetooth_motion_device(app, state, id_of(1), setup);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), texts::kNoMotionLink);
  EXPECT_EQ(link_count(), 0u);
  EXPECT_TRUE(selected_ids().empty());
}

TEST_F(ListenerTest, EmittingDuringShutdownIsHarmless) {
  link_a(true);
  app.core()->shutting_down = true;
  // Events are dropped during shutdown, but the battery change is still stored. The percent is
  // therefore what shows that the packets were handled.
  a->notify("motion", motion_packet(1, 1, 0, 10, 70));
  a->notify("motion", motion_packet(1, 2, 0, 10, 70));
  EXPECT_TRUE(eventually([&] { return stored_percent() == 70; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(wexel::recorded_events(app).empty());
  EXPECT_EQ(link_count(), 1u);  // the listener goes on
  app.core()->shutting_down = false;
  // Battery 70 is already stored, so this packet brings a tap alone. The two dropped taps are not
  // sent later, which keeps the count at one.
  a->notify("motion", motion_packet(1, 3, 0, 10, 70));
  EXPECT_EQ(wait_events(texts::kTapEvent, 1).size(), 1u);
}

}  // namespace
}  // namespace fake_ble
