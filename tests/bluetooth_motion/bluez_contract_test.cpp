// The BlueZ central against a fake BlueZ on a private bus: the sensor commands end to end.
#include <algorithm>
#include <cctype>
#include <future>

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/fixture.h"
#include "peers/bluez/fake_bluez_peer.h"
#include "platform/bluez/bluez_central.h"

namespace fake_ble {
namespace {

namespace bm = orvik_lib::bluetooth_motion;
using fake_bluez::FakeBluezPeer;

constexpr const char* kLeft = "C0:FF:EE:00:00:01";
constexpr const char* kRight = "C0:FF:EE:00:00:02";
// A sensor's id is its address in UUID form: the six bytes of C0:FF:EE:00:00:01 become the last
// group, c0ffee000001, and the rest is zero.
const std::string kLeftId = "00000000-0000-0000-0000-c0ffee000001";
const std::string kRightId = "00000000-0000-0000-0000-c0ffee000002";

// Runs the commands against a fake peer and looks at the outcome from three sides: the peer's log
// of calls, the events the app has emitted, and the registry in the shared state. Tests may change
// setup before a command to alter its timings.
class BluezContract : public ::testing::Test {
 public:
  std::unique_ptr<FakeBluezPeer> peer;
  wexel::AppHandle app = wexel::make_headless_app();
  BluetoothMotionState state;
  BleSetup setup;

  // GoogleTest's fatal assertions cannot be used in a constructor, so a failed start is only
  // recorded here and leaves peer null. That is why each test of this fixture opens with
  // ASSERT_TRUE(peer).
  BluezContract() {
    std::string error;
    peer = FakeBluezPeer::start(&error);
    if (!peer) ADD_FAILURE() << error;
    setup.backend = orvik_lib::platform::bluez::make_bluez_backend(app.runtime());
    // A quarter of the default timings keeps the waits for heartbeats and silence short.
    setup.timings = BleTimings{}.scaled(0.25);
  }

  // The order matters. Stop flags are set before the links that hold them are cleared, and the
  // inner scope gives up the registry lock before the wait, so background work that needs the lock
  // can finish. The peer goes last, which keeps the bus alive until the runtime is idle.
  ~BluezContract() override {
    {
      auto locked = state.registry->lock();
      // Null as long as no selection has started a session, as in the tests that only scan.
      if (locked->session_stop) locked->session_stop->store(true);
      for (auto& [id, link] : locked->sensors) link.stop->store(true);
      locked->sensors.clear();
      locked->adapter.reset();
    }
    setup.backend.reset();
    EXPECT_TRUE(app.runtime().wait_idle(10s));
    peer.reset();
  }

  void add_pair() {
    peer->add_sensor(kLeft, "VX Sensor L", {}, -51);
    peer->add_sensor(kRight, "VX Sensor R", {}, -62);
  }

  std::vector<wexel::OrderedJson> events(std::string_view name) const {
    return events_named(app, name);
  }
  // The count covers events since the app was made, not since the last call: after one tap has
  // been awaited, waiting for the second means asking for 2, and index 0 is still the first.
  std::vector<wexel::OrderedJson> wait_events(std::string_view name, std::size_t count,
                                              wexel::Clock::duration limit = 5s) const {
    return wait_events_named(app, name, count, limit);
  }
  // Polls until enough log entries start with the prefix, or returns false at the limit. Entries
  // from before the call count too, so a test that wants only new ones calls clear_log first.
  bool wait_log(const std::string& prefix, std::size_t count, wexel::Clock::duration limit = 5s) {
    const auto deadline = wexel::Clock::now() + limit;
    while (peer->log_starting(prefix).size() < count) {
      if (wexel::Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Counts linked sensors, selected or not.
  std::size_t link_count() { return state.registry->lock()->sensors.size(); }
};

TEST_F(BluezContract, ScanListsSensorsWithTheLastSeenSignal) {
  ASSERT_TRUE(peer);
  peer->add_sensor(kLeft, "VX Sensor L", {}, -51);
  fake_bluez::SensorOptions unadvertised;
  unadvertised.advertise_service = false;
  // This sensor has no name and does not advertise the service, so only its payload identifies it.
  // From the bytes 'V', 'X', 1, 77, 0xAB, 0x00 come the battery level 77 and, with the low byte
  // first, the short id 00AB that also completes the name.
  peer->add_sensor(kRight, "", {'V', 'X', 1, 77, 0xAB, 0x00}, -62, unadvertised);
  // With neither the service nor a matching payload this device must stay out of the list, though
  // its signal is the strongest of the three.
  peer->add_sensor("C0:FF:EE:00:00:03", "Headphones", {}, -40, unadvertised);
  // The default central of the build, reached through DBUS_SYSTEM_BUS_ADDRESS.
  auto reply = bm::scan_bluetooth_motion_devices(app, state);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            "["
            R"({"id":"00000000-0000-0000-0000-c0ffee000002","name":"VX Sensor 00AB",)"
            R"("shortId":"00AB","batteryPercent":77,"batteryMillivolts":null,)"
            R"("batteryCharging":null,"externalPower":null,"rssi":-62,"connected":false,)"
            R"("selected":false},)"
            R"({"id":"00000000-0000-0000-0000-c0ffee000001","name":"VX Sensor L",)"
            R"("shortId":"L","batteryPercent":null,"batteryMillivolts":null,)"
            R"("batteryCharging":null,"externalPower":null,"rssi":-51,"connected":false,)"
            R"("selected":false}])");
  // The whole log is compared, so the scan must also end the discovery it began and connect to
  // nothing.
  EXPECT_EQ(peer->log(), (std::vector<std::string>{"StartDiscovery", "StopDiscovery"}));
}

TEST_F(BluezContract, ConcurrentScansShareOneDiscovery) {
  ASSERT_TRUE(peer);
  add_pair();
  ASSERT_TRUE(bm::scan_bluetooth_motion_devices(app, state, setup));  // caches the adapter
  peer->clear_log();
  // Which of the two scans begins first is left open; the checks hold for either order, as both
  // must return the full list.
  auto first = std::async(std::launch::async,
                          [&] { return bm::scan_bluetooth_motion_devices(app, state, setup); });
  auto second = bm::scan_bluetooth_motion_devices(app, state, setup);
  auto first_reply = first.get();
  ASSERT_TRUE(first_reply) << first_reply.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first_reply->size(), 2u);
  EXPECT_EQ(second->size(), 2u);
}

TEST_F(BluezContract, SelectOneSensorDeliversItsTaps) {
  ASSERT_TRUE(peer);
  add_pair();
  auto reply = bm::select_bluetooth_motion_device(app, state, kLeftId, setup);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            R"({"connected":true,"deviceId":"00000000-0000-0000-0000-c0ffee000001",)"
            R"("deviceName":"VX Sensor L","batteryPercent":80,"batteryMillivolts":3900,)"
            R"("batteryCharging":false,"externalPower":false,"message":null})");
  // Selecting one sensor links the other as well. The selected one is told 01 and the other 02,
  // and motion data is subscribed only on the selected one, which is why notify on the right
  // sensor returns false below.
  EXPECT_EQ(link_count(), 2u);
  EXPECT_EQ(peer->log_starting("WriteValue C0:FF:EE:00:00:01 selection 01 request").size(), 1u);
  EXPECT_EQ(peer->log_starting("WriteValue C0:FF:EE:00:00:02 selection 02 request").size(), 1u);
  EXPECT_EQ(peer->log_starting("AcquireNotify C0:FF:EE:00:00:01 motion").size(), 1u);
  EXPECT_TRUE(peer->log_starting("AcquireNotify C0:FF:EE:00:00:02 motion").empty());

  // Kind 1 is reported as "clap". With the peak at 1000 us and detection at 3000 us the latency is
  // 2000 us, given as 2.0 ms.
  EXPECT_TRUE(peer->notify(kLeft, "motion", motion_packet(1, 5, 1000, 3000, 80)));
  EXPECT_FALSE(peer->notify(kRight, "motion", motion_packet(1, 6, 1000, 3000, 80)));
  auto taps = wait_events(texts::kTapEvent, 1);
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].dump(),
            R"({"peakUs":1000,"detectedUs":3000,"latencyMs":2.0,"source":"clap","sequence":5,)"
            R"("deviceId":"00000000-0000-0000-0000-c0ffee000001","deviceName":"VX Sensor L"})");

  // The heartbeat keeps telling both sensors where they stand.
  EXPECT_TRUE(wait_log("WriteValue C0:FF:EE:00:00:01 selection 01", 3));
  EXPECT_TRUE(wait_log("WriteValue C0:FF:EE:00:00:02 selection 02", 3));

  // A battery change of the selected sensor is reported.
  EXPECT_TRUE(peer->notify(kLeft, "status", status_packet(64, 3800, 0x06)));
  // The first status event is the selection's own, so the battery change is the second. The flags
  // 0x06 differ from the sensor's usual 0x04 by the bit 0x02, which shows up as batteryCharging.
  auto statuses = wait_events(texts::kStatusEvent, 2);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1]["batteryPercent"], 64);
  EXPECT_EQ(statuses[1]["batteryCharging"], true);
}

TEST_F(BluezContract, SelectPairAndRelease) {
  ASSERT_TRUE(peer);
  add_pair();
  // The right sensor is named first on purpose: replies keep the order of the request.
  auto reply = bm::select_bluetooth_motion_devices(app, state, {kRightId, kLeftId}, setup);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 2u);
  EXPECT_EQ((*reply)[0]["deviceId"], kRightId);
  EXPECT_EQ((*reply)[1]["deviceId"], kLeftId);

  // Each sensor has its own stream, so the order between two sensors is only fixed by waiting.
  peer->notify(kRight, "motion", motion_packet(2, 1, 10, 20, 80));
  ASSERT_EQ(wait_events(texts::kTapEvent, 1).size(), 1u);
  peer->notify(kLeft, "motion", motion_packet(1, 2, 10, 20, 80));
  auto taps = wait_events(texts::kTapEvent, 2);
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[0]["deviceId"], kRightId);
  EXPECT_EQ(taps[0]["source"], "punch");
  EXPECT_EQ(taps[1]["deviceId"], kLeftId);

  auto status = bm::bluetooth_motion_status(app, state);
  ASSERT_TRUE(status);
  // With two sensors selected, the single status describes the first one of the request.
  EXPECT_EQ((*status)["deviceId"], kRightId);
  EXPECT_EQ((*status)["connected"], true);

  auto released = bm::disconnect_bluetooth_motion_devices(app, state);
  ASSERT_TRUE(released);
  EXPECT_EQ((*released)["connected"], false);
  // Releasing writes 00 to both sensors before the command returns, so no wait is needed here. The
  // peer notices the closed notification streams a little later, hence the wait for
  // "NotifyReleased" before those are counted.
  EXPECT_EQ(peer->log_starting("WriteValue C0:FF:EE:00:00:01 selection 00").size(), 1u);
  EXPECT_EQ(peer->log_starting("WriteValue C0:FF:EE:00:00:02 selection 00").size(), 1u);
  EXPECT_TRUE(wait_log("NotifyReleased", 2));
  EXPECT_EQ(peer->log_starting("NotifyReleased C0:FF:EE:00:00:01 motion").size(), 1u);
  EXPECT_EQ(peer->log_starting("NotifyReleased C0:FF:EE:00:00:02 motion").size(), 1u);
  // False means that nobody is subscribed to the characteristic any more.
  EXPECT_FALSE(peer->notify(kLeft, "motion", motion_packet(1, 3, 10, 20, 80)));
  EXPECT_EQ(link_count(), 2u);  // the radio links stay

  // Selecting again reuses the links; subscriptions already held are not an error.
  peer->clear_log();
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, kLeftId, setup));
  EXPECT_TRUE(peer->log_starting("Connect").empty());
  EXPECT_EQ(peer->log_starting("AcquireNotify C0:FF:EE:00:00:01 motion").size(), 1u);
}

TEST_F(BluezContract, ReadAnswersAreNotTakenForNotifications) {
  ASSERT_TRUE(peer);
  // BlueZ signals every value it reads; the status value (80 %) and the battery level
  // (64 %) disagree, and the status value wins.
  fake_bluez::SensorOptions disagreeing;
  // Set apart from the status value so that a battery read mistaken for a notification would show
  // up as a change from 80 to 64.
  disagreeing.battery = fake_bluez::Bytes{64};
  peer->add_sensor(kLeft, "VX Sensor L", {}, -51, disagreeing);
  auto reply = bm::select_bluetooth_motion_device(app, state, kLeftId, setup);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["batteryPercent"], 80);

  // One read at linking, then one per heartbeat cycle.
  ASSERT_TRUE(wait_log("ReadValue C0:FF:EE:00:00:01 battery", 6));
  EXPECT_EQ(events(texts::kStatusEvent).size(), 1u);  // the selection's own
  EXPECT_EQ(state.registry->lock()->sensors.at(kLeftId).battery_percent, 80);

  // What the sensor notifies still arrives.
  EXPECT_TRUE(peer->notify(kLeft, "battery", {55}));
  auto statuses = wait_events(texts::kStatusEvent, 2);
  // At least two, since further status events may follow; only the second is examined.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[1]["batteryPercent"], 55);
}

TEST_F(BluezContract, SilentSensorThatDropsIsReportedLost) {
  ASSERT_TRUE(peer);
  add_pair();
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, kLeftId, setup));
  peer->drop_connection(kLeft);
  // The heartbeat may report the interrupted link first; the listener then finds it lost.
  std::optional<wexel::OrderedJson> lost;
  // The loop searches the whole event list for the one message instead of taking the next event,
  // because a report of the interrupted link may stand before it.
  const auto deadline = wexel::Clock::now() + 5s;
  while (!lost && wexel::Clock::now() < deadline) {
    for (const auto& s : events(texts::kStatusEvent)) {
      if (s["message"] == texts::kSensorDisconnected) lost = s;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(lost);
  EXPECT_EQ((*lost)["connected"], false);
  EXPECT_EQ((*lost)["deviceId"], kLeftId);
  // The report carries the last known battery level although the sensor can no longer be asked.
  EXPECT_EQ((*lost)["batteryPercent"], 80);
  // The loss clears the selection and drops the link, so a later selection has to connect again.
  // Each of these checks takes the registry lock for its own statement only.
  EXPECT_TRUE(state.registry->lock()->selected_ids.empty());
  EXPECT_EQ(state.registry->lock()->sensors.count(kLeftId), 0u);
}

TEST_F(BluezContract, RemovedSelectedSensorIsReportedAndTheHeartbeatEnds) {
  ASSERT_TRUE(peer);
  add_pair();
  // No silence check meanwhile: it would find the removed sensor lost on its own.
  setup.timings.listener_silence = 3s;
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, kLeftId, setup));
  // The first such write belongs to the selection itself; the second proves that the heartbeat is
  // running.
  ASSERT_TRUE(wait_log("WriteValue C0:FF:EE:00:00:02 selection 02", 2));  // the heartbeat runs
  peer->remove_sensor(kLeft);  // BlueZ forgets the device: its notification stream ends

  // A lead-in about interrupted communication, followed by the reason that a notification stream
  // gives in ended_because when its device vanishes.
  const std::string message = "设备通信中断：这台蓝牙设备已不可用，请确认设备已打开";
  std::optional<wexel::OrderedJson> ended;
  const auto deadline = wexel::Clock::now() + 5s;
  while (!ended && wexel::Clock::now() < deadline) {
    for (const auto& s : events(texts::kStatusEvent)) {
      if (s["message"] == message) ended = s;
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->dump(),
            R"({"connected":false,"deviceId":"00000000-0000-0000-0000-c0ffee000001",)"
            R"("deviceName":"VX Sensor L","batteryPercent":80,"batteryMillivolts":3900,)"
            R"("batteryCharging":false,"externalPower":false,)"
            R"("message":"设备通信中断：这台蓝牙设备已不可用，请确认设备已打开"})");
  EXPECT_TRUE(state.registry->lock()->selected_ids.empty());
  EXPECT_EQ(state.registry->lock()->sensors.count(kLeftId), 0u);
  auto status = bm::bluetooth_motion_status(app, state);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["message"], nullptr);  // nothing selected, not "unavailable"

  // With nothing selected the heartbeat ends: the other sensor hears from it no more.
  std::this_thread::sleep_for(setup.timings.heartbeat_pause * 2);
  peer->clear_log();
  std::this_thread::sleep_for(setup.timings.heartbeat_pause * 3);
  EXPECT_TRUE(peer->log_starting("WriteValue").empty());
}

TEST_F(BluezContract, RemovedSensorIsLinkedAfreshWhenItReturns) {
  ASSERT_TRUE(peer);
  add_pair();
  // Selecting the left sensor links the right one too, so there is a link to lose although the
  // right one was never selected.
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, kLeftId, setup));
  peer->remove_sensor(kRight);  // its notification stream ends
  const auto deadline = wexel::Clock::now() + 5s;
  // The lock is taken anew for each look and released in between, so the work that removes the
  // link can get at the registry.
  while (state.registry->lock()->sensors.count(kRightId) != 0 && wexel::Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state.registry->lock()->sensors.count(kRightId), 0u);

  // The same address gives the same id, so a link left behind in the registry would be found and
  // reused. The single Connect below shows that a new one was made.
  peer->add_sensor(kRight, "VX Sensor R", {}, -62);
  peer->clear_log();
  ASSERT_TRUE(bm::select_bluetooth_motion_device(app, state, kRightId, setup));
  EXPECT_EQ(peer->log_starting("Connect C0:FF:EE:00:00:02").size(), 1u);
  EXPECT_TRUE(peer->notify(kRight, "motion", motion_packet(1, 1, 0, 1000, 80)));
  EXPECT_EQ(wait_events(texts::kTapEvent, 1).size(), 1u);
}

TEST_F(BluezContract, LinkingRetriesAndNamesTheFailures) {
  ASSERT_TRUE(peer);
  add_pair();
  // The last argument limits the failure to one call: the first Connect fails and the retry
  // succeeds, hence two Connect entries. The "hang" set for the right sensor has no such limit and
  // defeats both attempts.
  peer->set_behaviour(kLeft, "Connect", "fail:org.bluez.Error.Failed:le-connection-abort-by-local",
                      1);
  peer->set_behaviour(kRight, "Connect", "hang");
  // A hanging call is ended only by its time limit, so the timings are cut further to a tenth.
  setup.timings = BleTimings{}.scaled(0.1);
  auto reply = bm::select_bluetooth_motion_device(app, state, kLeftId, setup);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(peer->log_starting("Connect C0:FF:EE:00:00:01").size(), 2u);
  EXPECT_EQ(link_count(), 1u);  // the right sensor never answered and was skipped

  auto right = bm::select_bluetooth_motion_device(app, state, kRightId, setup);
  ASSERT_FALSE(right);
  // The text names the failed step and the sensor, gives the last error, and then that of the
  // first attempt. Both attempts timed out here, so the same sentence appears twice. A sensor that
  // was merely skipped while the other was selected becomes an error once it is the one asked for.
  EXPECT_EQ(right.error(),
            "无法连接 VX Sensor R：蓝牙设备没有及时回应，请确认设备已打开并靠近电脑后重试；"
            "首次尝试：蓝牙设备没有及时回应，请确认设备已打开并靠近电脑后重试");

  peer->set_behaviour(kRight, "Connect", "ok");
  // Connecting now works but the services never resolve, so the failure moves to the next step and
  // the message opens with the words for reading the motion service.
  peer->set_behaviour(kRight, "Resolve", "never");
  right = bm::select_bluetooth_motion_device(app, state, kRightId, setup);
  ASSERT_FALSE(right);
  EXPECT_EQ(
      right.error(),
      "无法读取 VX Sensor R 的动作服务：蓝牙设备没有及时回应，请确认设备已打开并靠近电脑后重试；"
      "首次尝试：蓝牙设备没有及时回应，请确认设备已打开并靠近电脑后重试");
}

TEST_F(BluezContract, ScanThatNeverStartsIsAbandonedAtItsLimit) {
  ASSERT_TRUE(peer);
  add_pair();
  // A first good scan leaves an adapter cached, so the check below that none remains shows the
  // timeout dropped it.
  ASSERT_TRUE(bm::scan_bluetooth_motion_devices(app, state, setup));
  setup.timings.scan_limit = 1s;
  // The empty address sets the behaviour of the adapter's own call rather than a sensor's, for one
  // call only; the scan after this one therefore gets through.
  peer->set_behaviour("", "StartDiscovery", "hang", 1);
  peer->clear_log();
  const auto start = wexel::Clock::now();
  auto reply = bm::scan_bluetooth_motion_devices(app, state, setup);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), texts::kScanTimedOut);
  // Well above the one-second limit to allow for a slow machine, yet low enough to catch a scan
  // that keeps waiting for the hung call.
  EXPECT_LT(wexel::Clock::now() - start, 3s);
  EXPECT_FALSE(state.registry->lock()->adapter);
  EXPECT_TRUE(peer->log_starting("StopDiscovery").empty());  // it never started discovery

  // The next scan opens a new connection and goes on as before.
  reply = bm::scan_bluetooth_motion_devices(app, state, setup);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->size(), 2u);
}

// The central's own handling of BlueZ's ways, below the sensor logic.
class BluezCentral : public BluezContract {
 public:
  // Members of the derived fixture are destroyed before the base destructor runs, so these
  // references are gone by the time it waits for the runtime to become idle.
  std::shared_ptr<BleAdapter> adapter;
  std::shared_ptr<BlePeripheral> left;

  // Brings the left sensor to the point where find can work: characteristics() is searched only
  // after discover_services has succeeded on a connected device.
  void connect_left() {
    add_pair();
    auto adapters = setup.backend->list_adapters({});
    ASSERT_TRUE(adapters);
    ASSERT_EQ(adapters->size(), 1u);
    adapter = adapters->front();
    auto peripherals = adapter->peripherals({});
    ASSERT_TRUE(peripherals);
    ASSERT_EQ(peripherals->size(), 2u);
    left = peripherals->front();
    // Guards the choice of front(): the later tests address the peer by kLeft and need this to be
    // the same sensor.
    ASSERT_EQ(left->id().to_string(), kLeftId);
    ASSERT_TRUE(left->connect({2s, {}}));
    ASSERT_TRUE(left->discover_services({2s, {}}));
  }

  // A missing role is recorded as a failure and answered with an empty characteristic, because
  // fatal assertions cannot be used in a function that returns a value.
  Characteristic find(const std::string& role) {
    for (const auto& c : left->characteristics()) {
      if (role_of(c.uuid) == role) return c;
    }
    ADD_FAILURE() << "no " << role;
    return {};
  }
};

TEST_F(BluezCentral, ConcurrentOperationsOnOneCharacteristicWaitTheirTurn) {
  ASSERT_TRUE(peer);
  connect_left();
  const auto status = find("status");
  EXPECT_EQ(status.properties, kPropertyRead | kPropertyNotify);
  EXPECT_EQ(status.service_uuid.to_string(), kMotionServiceUuid);
  // The delay keeps one read open while the other arrives. BlueZ refuses an operation on a
  // characteristic that is busy, so both succeed only if the second waits for the first.
  peer->set_behaviour(kLeft, "ReadValue:status", "delay:150");
  auto other = std::async(std::launch::async, [&] { return left->read(status, {}); });
  auto mine = left->read(status, {});
  auto theirs = other.get();
  ASSERT_TRUE(mine) << mine.error().text;
  ASSERT_TRUE(theirs) << theirs.error().text;
  // 0x50 is 80 percent, and 0x3c, 0x0f with the low byte first is 0x0f3c, or 3900 millivolts: the
  // figures that a selection reports for this sensor.
  EXPECT_EQ(*mine, (wexel::Bytes{1, 0x50, 0x3c, 0x0f, 0x04}));
}

TEST_F(BluezCentral, SubscribingTwiceIsNoError) {
  ASSERT_TRUE(peer);
  connect_left();
  const auto battery = find("battery");
  EXPECT_TRUE(left->subscribe(battery, {}));
  EXPECT_TRUE(left->subscribe(battery, {}));
  // The second subscribe was answered without another request to BlueZ.
  EXPECT_EQ(peer->log_starting("AcquireNotify C0:FF:EE:00:00:01 battery").size(), 1u);
  EXPECT_TRUE(left->unsubscribe(battery, {}));
  EXPECT_TRUE(wait_log("NotifyReleased C0:FF:EE:00:00:01 battery", 1));
  // Unlike a repeated subscribe, a repeated unsubscribe is an error.
  auto again = left->unsubscribe(battery, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "这项数据尚未开启接收");
  // Subscribed again after the release, it acquires the notifications anew.
  EXPECT_TRUE(left->subscribe(battery, {}));
  // The log was not cleared, so the two entries are the first subscription and this one.
  EXPECT_EQ(peer->log_starting("AcquireNotify C0:FF:EE:00:00:01 battery").size(), 2u);
}

TEST_F(BluezCentral, OnlyNotifiedValuesReachTheStream) {
  ASSERT_TRUE(peer);
  connect_left();
  const auto status = find("status");
  const auto battery = find("battery");
  // Taken before subscribing, so that no notification can slip by unseen.
  auto stream = left->notifications();
  ASSERT_TRUE(stream);
  ASSERT_TRUE(left->subscribe(status, {}));
  ASSERT_TRUE(left->subscribe(battery, {}));
  ASSERT_TRUE(left->read(status, {}));
  ASSERT_TRUE(left->read(battery, {}));
  Notification item;
  // Both characteristics are subscribed and both were just read. If read answers were passed on,
  // an item would be waiting here instead of 300 ms of silence.
  EXPECT_EQ((*stream)->next(300ms, item), NotificationStream::Outcome::Silence);

  EXPECT_TRUE(peer->notify(kLeft, "battery", {42}));
  ASSERT_EQ((*stream)->next(5s, item), NotificationStream::Outcome::Item);
  EXPECT_EQ(role_of(item.characteristic), "battery");
  EXPECT_EQ(item.value, (wexel::Bytes{42}));

  // A disconnect ends the acquired notifications on BlueZ's side; a new subscription
  // after the reconnect acquires them again.
  ASSERT_TRUE(left->disconnect({2s, {}}));
  ASSERT_TRUE(left->connect({2s, {}}));
  ASSERT_TRUE(left->discover_services({2s, {}}));
  ASSERT_TRUE(left->subscribe(battery, {}));
  EXPECT_TRUE(peer->notify(kLeft, "battery", {43}));
  // This is the stream from before the disconnect: it stays usable across the reconnect, and only
  // the subscription has to be made again.
  ASSERT_EQ((*stream)->next(5s, item), NotificationStream::Outcome::Item);
  EXPECT_EQ(item.value, (wexel::Bytes{43}));
}

TEST_F(BluezCentral, VanishedPeripheralIsNotFoundAndEndsItsStream) {
  ASSERT_TRUE(peer);
  connect_left();
  auto stream = left->notifications();
  ASSERT_TRUE(stream);
  peer->remove_sensor(kLeft);
  Notification item;
  // The stream reports its end as an outcome of its own, distinct from Silence, which merely means
  // that nothing came in time.
  EXPECT_EQ((*stream)->next(5s, item), NotificationStream::Outcome::Ended);
  EXPECT_EQ((*stream)->ended_because(), "这台蓝牙设备已不可用，请确认设备已打开");
  auto properties = left->properties({});
  ASSERT_FALSE(properties);
  EXPECT_EQ(properties.error().kind, BleErrorKind::NotFound);
  // A vanished device counts as not connected; this question yields false, where reading the
  // properties yields an error.
  EXPECT_FALSE(left->is_connected({}));
}

// Whether a text holds any Latin letter (the user reads Chinese only).
bool has_latin_letters(const std::string& text) {
  // The parameter is unsigned char because isalpha is undefined for negative values, which the
  // bytes of Chinese text in UTF-8 would be where char is signed.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

TEST(BluezWithoutService, ScanSaysInChineseThatTheServiceIsNotRunning) {
  // No system bus at all (its socket is missing), then a bus without the Bluetooth service.
  std::string error;
  auto peer = FakeBluezPeer::start(&error);
  ASSERT_TRUE(peer) << error;
  for (const std::string& address :
       {std::string("unix:path=/nonexistent/quillan-test-system-bus"), peer->address()}) {
    // Set before the app and backend of this round are made, so that they see the new address; the
    // final 1 overwrites the previous one.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    wexel::AppHandle app = wexel::make_headless_app();
    BluetoothMotionState state;
    BleSetup setup;
    orvik_lib::platform::bluez::BluezOptions options;
    // Nobody owns this name on the private bus, so the second round reaches a working bus and
    // still finds no Bluetooth service. Both rounds must end in the same message.
    options.service = "org.quillan.test.NoSuchService";
    setup.backend = orvik_lib::platform::bluez::make_bluez_backend(app.runtime(), options);
    auto reply = bm::scan_bluetooth_motion_devices(app, state, setup);
    ASSERT_FALSE(reply) << address;
    EXPECT_EQ(reply.error(),
              "无法读取蓝牙适配器：这台电脑的蓝牙服务没有运行，请开启系统的蓝牙服务后重试")
        << address;
    EXPECT_FALSE(has_latin_letters(reply.error())) << reply.error();
    // As in the fixture's teardown, the backend is released first and the runtime then gets time
    // to finish, before the app goes out of scope.
    setup.backend.reset();
    EXPECT_TRUE(app.runtime().wait_idle(10s));
  }
  // Keeps the last address from reaching tests that run later in the same process.
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace fake_ble
