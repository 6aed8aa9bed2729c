/*
 * Runs the select, pair-select, status and release commands against fake peripherals and checks
 * the reply, the emitted status events, the log of peripheral calls and what the registry holds
 * afterwards. A selection scans, links sensors, writes a selection value to them, subscribes to
 * the chosen one and stores a stop flag for the heartbeat. Many tests therefore make one
 * selection, keep its flag, clear the log, issue a second command and compare. A failed selection
 * must leave the earlier one and its flag as they were, while release raises the flag but keeps
 * the links.
 */
#include "bluetooth_motion/select.h"

#include <future>

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/fixture.h"

namespace fake_ble {
namespace {

namespace bm = orvik_lib::bluetooth_motion;

class SelectTest : public BleFixture {
 public:
  std::shared_ptr<FakePeripheral> a = add_sensor("A", 1, "VX Sensor A");
  std::shared_ptr<FakePeripheral> b = add_sensor("B", 2, "VX Sensor B");

  wexel::Result<wexel::OrderedJson> select(std::uint8_t n) {
    return bm::select_bluetooth_motion_device(app, state, id_of(n), setup);
  }
  wexel::Result<wexel::OrderedJson> select_pair(std::vector<std::string> ids) {
    return bm::select_bluetooth_motion_devices(app, state, ids, setup);
  }
  // Hands out the shared flag itself, so two results can be compared by pointer to see whether a
  // new session replaced the old one, and load() tells whether that session was told to stop. It
  // is null when no session is stored.
  StopFlag session_stop() { return state.registry->lock()->session_stop; }
  bool link_selected(std::uint8_t n) {
    // at() throws for an id without a link, so a test must have linked the sensor before asking.
    return state.registry->lock()->sensors.at(id_of(n)).selected;
  }
  // The calls of the selection pass (writes and subscriptions), heartbeat writes excluded
  // by clearing the log just before the call under test.
  std::vector<std::string> pass_calls(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& c : world->calls()) {
      // rfind with position 0 matches only at the start of the entry, which makes it a prefix
      // test.
      if ((c.rfind("write " + label, 0) == 0 || c.rfind("subscribe " + label, 0) == 0 ||
           c.rfind("unsubscribe " + label, 0) == 0)) {
        out.push_back(c);
      }
    }
    return out;
  }
};

TEST_F(SelectTest, SelectsOneSensorAndLinksEveryOther) {
  auto reply = select(1);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            R"({"connected":true,"deviceId":"00000000-0000-0000-0000-000000000001",)"
            R"("deviceName":"VX Sensor A","batteryPercent":80,"batteryMillivolts":3900,)"
            R"("batteryCharging":false,"externalPower":false,"message":null})");
  EXPECT_EQ(link_count(), 2u);
  EXPECT_EQ(selected_ids(), std::vector<std::string>{id_of(1)});
  EXPECT_TRUE(link_selected(1));
  EXPECT_FALSE(link_selected(2));
  auto calls_of_a = pass_calls("A");
  // Should fewer than four calls be logged, resize pads with empty strings and the comparison
  // below still fails.
  calls_of_a.resize(4);  // a heartbeat write may follow
  EXPECT_EQ(calls_of_a, (std::vector<std::string>{"write A selection 1", "subscribe A motion",
                                                  "subscribe A battery", "subscribe A status"}));
  // The chosen sensor is written 1 and a sensor that is linked but not chosen is written 2;
  // release writes 0.
  EXPECT_EQ(pass_calls("B").front(), "write B selection 2");
  EXPECT_TRUE(world->calls_starting("subscribe B motion").empty());
  auto statuses = events(texts::kStatusEvent);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0], *reply);
  // Tests that a flag is stored, not its value.
  EXPECT_TRUE(session_stop());
}

TEST_F(SelectTest, DropsEmptyAndRepeatedIds) {
  // Three entries shrink to one: the empty id is dropped and the repeated one is linked and
  // reported once, after a single scan.
  auto statuses = bm::connect_motion_sensors(app, state.registry, {id_of(1), "", id_of(1)}, setup);
  ASSERT_TRUE(statuses);
  EXPECT_EQ(statuses->size(), 1u);
  EXPECT_EQ(world->calls_starting("start_scan").size(), 1u);

  world->clear_calls();
  auto none = bm::connect_motion_sensors(app, state.registry, {"", ""}, setup);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), texts::kNoSensorChosen);
  // A list with nothing left after dropping empty ids is refused before any scan or write.
  EXPECT_TRUE(world->calls().empty());
}

TEST_F(SelectTest, PairCommandWantsTwoDifferentIds) {
  for (const auto& ids : std::vector<std::vector<std::string>>{
           {id_of(1), id_of(1)}, {id_of(1)}, {id_of(1), id_of(2), id_of(3)}, {}}) {
    auto r = select_pair(ids);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), texts::kPairRequired);
  }
  EXPECT_TRUE(world->calls().empty());

  // The pair check runs on the raw list, so an empty string counts as one of two different
  // entries. It is dropped afterwards, and the reply holds one status instead of two.
  auto one = select_pair({"", id_of(2)});
  ASSERT_TRUE(one) << one.error();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0]["deviceId"], id_of(2));
}

TEST_F(SelectTest, PairAnswersInRequestOrderAndEmitsTheFirst) {
  auto reply = select_pair({id_of(2), id_of(1)});
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[0]["deviceId"], id_of(2));
  EXPECT_EQ((*reply)[1]["deviceId"], id_of(1));
  EXPECT_EQ(selected_ids(), (std::vector<std::string>{id_of(2), id_of(1)}));
  auto statuses = events(texts::kStatusEvent);
  // One event is emitted for the whole pair, carrying the first requested sensor.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0]["deviceId"], id_of(2));
}

TEST_F(SelectTest, SensorOutOfReachLeavesTheSelection) {
  ASSERT_TRUE(select(1));
  const auto flag = session_stop();
  {
    std::lock_guard lock(adapter->m);
    adapter->peripheral_list = {b};  // A is linked but not reported
  }
  // An existing link is not enough: a requested sensor must also be reported by the adapter,
  // otherwise the command fails before it touches the selection or the running heartbeat.
  auto r = select(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), texts::kSensorNotFound);
  EXPECT_EQ(selected_ids(), std::vector<std::string>{id_of(1)});
  EXPECT_EQ(session_stop(), flag);
  EXPECT_FALSE(flag->load());
}

TEST_F(SelectTest, UnrequestedSensorThatFailsToLinkIsSkippedAndTriedAgain) {
  // Linking a sensor takes up to two attempts, so two failures are needed to make the first
  // selection give up on B. With both used up, the next selection connects B at the first try,
  // hence exactly one logged connect.
  b->connect_answers = {fail("x"), fail("y")};
  ASSERT_TRUE(select(1));
  EXPECT_EQ(link_count(), 1u);
  world->clear_calls();
  ASSERT_TRUE(select(1));
  EXPECT_EQ(world->calls_starting("connect B").size(), 1u);
  EXPECT_TRUE(world->calls_starting("connect A").empty());
  EXPECT_EQ(link_count(), 2u);
}

TEST_F(SelectTest, RequestedSensorThatFailsToLinkEndsTheSelection) {
  a->connect_answers = {fail("x"), fail("y")};
  auto r = select(1);
  ASSERT_FALSE(r);
  // The last attempt's error comes first and the first attempt's after it, so the queued x and y
  // appear as y, then x.
  EXPECT_EQ(r.error(), "无法连接 VX Sensor A：y；首次尝试：x");
  EXPECT_TRUE(selected_ids().empty());
  EXPECT_TRUE(events(texts::kStatusEvent).empty());
}

TEST_F(SelectTest, SelectingAgainReusesTheLinkAndReplacesTheHeartbeat) {
  ASSERT_TRUE(select(1));
  const auto first = session_stop();
  world->clear_calls();
  ASSERT_TRUE(select(1));
  EXPECT_TRUE(world->calls_starting("connect").empty());
  // The motion subscription is kept while the sensor stays selected, but battery and status are
  // subscribed again on each selection.
  EXPECT_TRUE(world->calls_starting("subscribe A motion").empty());
  EXPECT_EQ(world->calls_starting("subscribe A battery").size(), 1u);
  EXPECT_EQ(world->calls_starting("subscribe A status").size(), 1u);
  EXPECT_FALSE(world->calls_starting("write A selection 1").empty());
  // The old session's flag must be raised as well as replaced, or two heartbeats would write to
  // the same sensors.
  EXPECT_TRUE(first->load());
  EXPECT_NE(session_stop(), first);
  EXPECT_EQ(events(texts::kStatusEvent).size(), 2u);
}

TEST_F(SelectTest, OverlappingSelectionsLeaveOneListenerPerSensor) {
  // The first selection's connect hangs until its limit, while a second one links A
  // and stores it; the first then stores its own link of A over it.
  a->connect_answers = {hang()};
  auto first = std::async(std::launch::async, [this] { return select(1); });
  // Waits until the first selection has taken the hanging answer; otherwise the second one could
  // take it and the overlap would not happen.
  ASSERT_TRUE(world->wait_for_call("connect A", 2s));
  ASSERT_TRUE(select(1));
  ASSERT_TRUE(first.get());
  EXPECT_EQ(link_count(), 2u);

  const auto taps_before = events(texts::kTapEvent).size();
  a->notify("motion", motion_packet(1, 42, 0, 10, 80));
  wait_events(texts::kTapEvent, taps_before + 1);
  // wait_events is satisfied by the first tap, so a duplicate from a leftover listener needs this
  // extra time to show up in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(events(texts::kTapEvent).size(), taps_before + 1);
}

TEST_F(SelectTest, SwitchingSensorsMovesTheMotionSubscription) {
  ASSERT_TRUE(select(1));
  world->clear_calls();
  ASSERT_TRUE(select(2));
  EXPECT_FALSE(world->calls_starting("write A selection 2").empty());
  // The old sensor loses only its motion subscription; its link stays, with the unselected value
  // written to it.
  EXPECT_EQ(world->calls_starting("unsubscribe A motion").size(), 1u);
  EXPECT_FALSE(world->calls_starting("write B selection 1").empty());
  EXPECT_EQ(world->calls_starting("subscribe B motion").size(), 1u);
  EXPECT_EQ(selected_ids(), std::vector<std::string>{id_of(2)});
  EXPECT_FALSE(link_selected(1));
  EXPECT_TRUE(link_selected(2));
}

TEST_F(SelectTest, FailedWritesAndSubscriptionsEndTheSelection) {
  ASSERT_TRUE(select(1));
  const auto flag = session_stop();
  {
    std::lock_guard lock(b->m);
    // B is not requested here, yet once it is linked a failed selection write to it ends the
    // command. This differs from a failed connect, which is skipped for unrequested sensors.
    b->write_answers["selection"] = fail("gone quiet");
  }
  auto r = select(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法设置 VX Sensor B：gone quiet");
  EXPECT_EQ(session_stop(), flag);

  {
    std::lock_guard lock(b->m);
    // The write failure must go first, or it would end the selection before the motion
    // subscription is reached.
    b->write_answers.clear();
    b->subscribe_answers["motion"] = fail("refused");
  }
  r = select(2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "无法接收 VX Sensor B 的动作：refused");
  EXPECT_EQ(selected_ids(), std::vector<std::string>{id_of(1)});

  {
    std::lock_guard lock(b->m);
    b->subscribe_answers.clear();
    // Battery and status subscriptions, and the old sensor's motion unsubscribe, may fail without
    // ending the selection; only the new motion subscription is required.
    b->subscribe_answers["battery"] = fail("ignored");
    b->subscribe_answers["status"] = fail("ignored");
  }
  {
    std::lock_guard lock(a->m);
    a->unsubscribe_answers["motion"] = fail("ignored");
  }
  EXPECT_TRUE(select(2));
}

// Adds a third sensor that the tests leave unselected, so release can be checked on links both
// with and without a selection.
class StatusReleaseTest : public SelectTest {
 public:
  std::shared_ptr<FakePeripheral> c = add_sensor("C", 3, "VX Sensor C");
  std::string status() { return bm::bluetooth_motion_status(app, state)->dump(); }
  std::string release() { return bm::disconnect_bluetooth_motion_devices(app, state)->dump(); }
};

const std::string kEmpty =
    R"({"connected":false,"deviceId":null,"deviceName":null,"batteryPercent":null,)"
    R"("batteryMillivolts":null,"batteryCharging":null,"externalPower":null,"message":null})";

TEST_F(StatusReleaseTest, StatusReportsTheFirstSelectedSensor) {
  EXPECT_EQ(status(), kEmpty);

  ASSERT_TRUE(select_pair({id_of(2), id_of(1)}));
  auto s = wexel::OrderedJson::parse(status());
  EXPECT_EQ(s["deviceId"], id_of(2));
  EXPECT_EQ(s["connected"], true);

  // A selected sensor that lost its connection keeps its name and last battery values; just the
  // connected field changes.
  b->set_connected(false);
  s = wexel::OrderedJson::parse(status());
  EXPECT_EQ(s["connected"], false);
  EXPECT_EQ(s["deviceName"], "VX Sensor B");
  EXPECT_EQ(s["batteryMillivolts"], 3900);
  EXPECT_TRUE(s["message"].is_null());
  {
    std::lock_guard lock(b->m);
    // A connection query that fails counts as not connected, even though the fake itself is marked
    // connected.
    b->is_connected_answer = fail("no answer");
    b->connected = true;
  }
  EXPECT_EQ(wexel::OrderedJson::parse(status())["connected"], false);

  // The id stays selected while its link is gone, which yields the unavailable message and a null
  // deviceId rather than the plain empty status.
  state.registry->lock()->sensors.erase(id_of(2));
  EXPECT_EQ(status(),
            R"({"connected":false,"deviceId":null,"deviceName":null,"batteryPercent":null,)"
            R"("batteryMillivolts":null,"batteryCharging":null,"externalPower":null,)"
            R"("message":"已选设备当前不可用"})");
}

TEST_F(StatusReleaseTest, ReleaseWithNothingLinked) {
  EXPECT_EQ(release(), kEmpty);
  EXPECT_TRUE(world->calls().empty());
  auto statuses = events(texts::kStatusEvent);
  // Release emits a status even when there was nothing to release.
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].dump(), kEmpty);
}

TEST_F(StatusReleaseTest, ReleaseKeepsTheLinksAndReselectsWithoutConnecting) {
  ASSERT_TRUE(select(1));
  const auto flag = session_stop();
  {
    std::lock_guard lock(b->m);
    // The failing write to B must not stop release from reaching C, as the loop over all three
    // labels shows.
    b->write_answers["selection"] = fail("ignored");
  }
  world->clear_calls();
  EXPECT_EQ(release(), kEmpty);
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(session_stop());
  EXPECT_TRUE(selected_ids().empty());
  EXPECT_EQ(link_count(), 3u);
  for (const char* label : {"A", "B", "C"}) {
    EXPECT_EQ(world->calls_starting(std::string("write ") + label + " selection 0").size(), 1u)
        << label;
  }
  // Only A was selected, so the total of one unsubscribe is A's motion and the other links get
  // none.
  EXPECT_EQ(world->calls_starting("unsubscribe").size(), 1u);
  EXPECT_EQ(world->calls_starting("unsubscribe A motion").size(), 1u);
  EXPECT_EQ(events(texts::kStatusEvent).back().dump(), kEmpty);

  world->clear_calls();
  EXPECT_EQ(release(), kEmpty);
  // A second release writes 0 to all three links again but has no motion subscription left to
  // drop.
  EXPECT_EQ(world->calls_starting("write A selection 0").size() +
                world->calls_starting("write B selection 0").size() +
                world->calls_starting("write C selection 0").size(),
            3u);
  EXPECT_TRUE(world->calls_starting("unsubscribe").empty());

  {
    std::lock_guard lock(b->m);
    // Release ignores a failed write but select does not, so the failure has to be cleared before
    // selecting again.
    b->write_answers.clear();
  }
  world->clear_calls();
  ASSERT_TRUE(select(1));
  EXPECT_TRUE(world->calls_starting("connect").empty());
  EXPECT_EQ(world->calls_starting("subscribe A motion").size(), 1u);
  EXPECT_FALSE(world->calls_starting("write A selection 1").empty());
}

}  // namespace
}  // namespace fake_ble
