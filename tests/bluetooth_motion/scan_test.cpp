/*
 * Covers the way from an advertisement to the sorted device list: which peripherals count as
 * sensors, how a stored link adds to the advertised values, and how a scan deals with errors and
 * hanging calls. A scan takes the adapter from the registry or asks the backend, starts discovery,
 * listens, stops and then reads the peripherals. The registry keeps the adapter for the next scan,
 * and a timed-out scan drops it. Cases script the fake adapter and peripherals and compare error
 * texts and logged calls.
 */
#include "bluetooth_motion/scan.h"

#include <functional>
#include <future>

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/fixture.h"

namespace fake_ble {
namespace {

// Each argument adds one possible ground for being a sensor, so a case can test it alone. An
// absent name and an empty name stay distinct.
AdvertisementProperties adv(std::optional<std::string> name, bool service,
                            std::optional<wexel::Bytes> manufacturer,
                            std::optional<std::int16_t> rssi = std::nullopt) {
  AdvertisementProperties p;
  p.local_name = std::move(name);
  if (service) p.services.push_back(*parse_uuid(kMotionServiceUuid).uuid);
  if (manufacturer) p.manufacturer_data[0xFFFF] = *manufacturer;
  p.rssi = rssi;
  return p;
}

// Decodes to number 0x00AB, 64 %, 3900 mV and charging without external power.
const wexel::Bytes kMfr00AB = {'V', 'X', 2, 64, 0xAB, 0x00, 0x3C, 0x0F, 0x06};

TEST(BleDescribePeripheral, QualifiesNamesAndShortIds) {
  struct Case {
    const char* what;
    AdvertisementProperties properties;
    std::optional<std::string> name;  // nothing: not a sensor
    std::string short_id;
  };
  // One ground is enough: the name prefix including its final space, the service, or valid
  // manufacturer data. An advertised name is kept unless it is empty; otherwise the name is made
  // from the number, or is the general one. The short id is the text after the prefix, then the
  // number as four hex digits, else empty.
  const Case cases[] = {
      {"manufacturer data alone", adv(std::nullopt, false, kMfr00AB), "VX Sensor 00AB", "00AB"},
      {"name of exactly the prefix", adv("VX Sensor ", false, std::nullopt), "VX Sensor ", ""},
      {"prefix with manufacturer data", adv("VX Sensor ", false, kMfr00AB), "VX Sensor ", "00AB"},
      {"prefix and suffix", adv("VX Sensor L1", false, kMfr00AB), "VX Sensor L1", "L1"},
      {"service only", adv(std::nullopt, true, std::nullopt), "VX 腕部传感器", ""},
      {"service with an empty name", adv("", true, std::nullopt), "VX 腕部传感器", ""},
      {"service with another name", adv("Wrist", true, std::nullopt), "Wrist", ""},
      {"other name", adv("VX Sensor", false, std::nullopt), std::nullopt, ""},
      {"bad manufacturer data", adv("Phone", false, wexel::Bytes{'X', 'V', 1, 1, 1, 1}),
       std::nullopt, ""},
      {"nothing", adv(std::nullopt, false, std::nullopt), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto d = describe_peripheral("id", c.properties, nullptr, {});
    // Stops the test on a mismatch, so c.name is certain to hold a value wherever a device was
    // returned.
    ASSERT_EQ(d.has_value(), c.name.has_value()) << c.what;
    if (!d) continue;
    EXPECT_EQ(d->name, *c.name) << c.what;
    EXPECT_EQ(d->short_id, c.short_id) << c.what;
    EXPECT_FALSE(d->connected) << c.what;
  }
}

TEST(BleDescribePeripheral, PrefersTheLinkWhereItHasValues) {
  // The link's percent and flags are left unset to show that each value falls back to the
  // advertisement separately. Its name is set but must not be used.
  BluetoothMotionConnection link;
  link.short_id = "Z9";
  link.name = "ignored";
  link.battery_millivolts = 4100;
  link.rssi = -30;
  const auto properties = adv("VX Sensor L1", false, kMfr00AB, -70);

  // The id stands second in the list, so a check of the first selected id alone would fail.
  auto d = describe_peripheral("id", properties, &link, {"other", "id"});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->short_id, "Z9");
  EXPECT_EQ(d->name, "VX Sensor L1");
  EXPECT_EQ(d->battery_millivolts, 4100);
  EXPECT_EQ(d->battery_percent, 64);     // from the advertisement
  EXPECT_EQ(d->battery_charging, true);  // from the advertisement
  EXPECT_EQ(d->external_power, false);   // from the advertisement
  EXPECT_EQ(d->rssi, -30);
  EXPECT_TRUE(d->connected);
  EXPECT_TRUE(d->selected);

  // An empty short id, a missing signal strength and a percent of 101 all count as no value, so
  // the advertised L1, -70 and 64 take over.
  link.short_id.clear();
  link.rssi.reset();
  link.battery_percent = 101;
  d = describe_peripheral("id", properties, &link, {});
  EXPECT_EQ(d->short_id, "L1");
  EXPECT_EQ(d->rssi, -70);
  EXPECT_EQ(d->battery_percent, 64);
  EXPECT_FALSE(d->selected);
}

TEST(BleSortScannedSensors, SelectedFirstThenByBytes) {
  auto item = [](std::string name, bool selected, std::string id) {
    ScannedSensor s;
    s.device.name = std::move(name);
    s.device.selected = selected;
    s.device.id = std::move(id);
    return s;
  };
  // Names compare byte by byte, not as numbers or without case: 0A comes before 0a, 1 before 10,
  // and the non-ASCII name last. The two equal names keep b before f.
  std::vector<ScannedSensor> list = {
      item("VX Sensor 10", false, "a"), item("VX Sensor 1", false, "b"),
      item("VX Sensor 0a", false, "c"), item("Z", true, "d"),
      item("VX Sensor 0A", false, "e"), item("VX Sensor 1", false, "f"),
      item("VX 腕部传感器", false, "g")};
  sort_scanned_sensors(list);
  std::string order;
  for (const auto& s : list) order += s.device.id;
  EXPECT_EQ(order, "decbfag");
}

class ScanTest : public BleFixture {
 public:
  wexel::Result<std::vector<ScannedSensor>> scan() {
    return scan_motion_sensors(app.runtime(), state.registry, setup);
  }
  // A scan that unexpectedly succeeds yields a text that matches no expected error, so the
  // comparison fails with a readable message.
  std::string scan_error() {
    auto r = scan();
    return r ? std::string("(no error)") : r.error();
  }
};

TEST_F(ScanTest, EmptyResultIsAnEmptyArray) {
  auto reply = orvik_lib::bluetooth_motion::scan_bluetooth_motion_devices(app, state, setup);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dump(), "[]");
  // The order matters: discovery is stopped before the peripherals are listed.
  EXPECT_EQ(world->calls(), (std::vector<std::string>{"list_adapters", "start_scan hci0 filter=0",
                                                      "stop_scan hci0", "peripherals hci0"}));
}

TEST_F(ScanTest, ListsSensorsWithTheirStateAndCachesTheAdapter) {
  // The names are chosen against the expected order: B2 would sort after A1 and is first just
  // because it is selected.
  auto a = add_sensor("A", 1, "VX Sensor B2");
  auto b = add_sensor("B", 2, "VX Sensor A1");
  auto phone = add_sensor("P", 3, "Phone");
  // Without the service, the name Phone gives no ground to count as a sensor.
  phone->advertisement->services.clear();
  b->set_connected(true);
  {
    // A is linked and selected.
    BluetoothMotionConnection link;
    link.id = id_of(1);
    link.peripheral = a;
    link.battery_percent = 90;
    // Differs from the advertised -42 seen for B, so the reply shows that the link's value was
    // used.
    link.rssi = -20;
    auto locked = state.registry->lock();
    locked->sensors[link.id] = link;
    locked->selected_ids = {link.id};
  }
  auto reply = orvik_lib::bluetooth_motion::scan_bluetooth_motion_devices(app, state, setup);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            "["
            R"({"id":"00000000-0000-0000-0000-000000000001","name":"VX Sensor B2",)"
            R"("shortId":"B2","batteryPercent":90,"batteryMillivolts":null,)"
            R"("batteryCharging":null,"externalPower":null,"rssi":-20,"connected":true,)"
            R"("selected":true},)"
            R"({"id":"00000000-0000-0000-0000-000000000002","name":"VX Sensor A1",)"
            R"("shortId":"A1","batteryPercent":null,"batteryMillivolts":null,)"
            R"("batteryCharging":null,"externalPower":null,"rssi":-42,"connected":true,)"
            R"("selected":false}])");
  EXPECT_TRUE(world->calls_starting("is_connected A").empty());  // linked: not asked
  EXPECT_EQ(world->calls_starting("is_connected B").size(), 1u);

  // The first scan left the adapter in the registry, so the second must not list adapters again.
  world->clear_calls();
  ASSERT_TRUE(scan());
  EXPECT_TRUE(world->calls_starting("list_adapters").empty());
}

TEST_F(ScanTest, FailuresNameTheirCause) {
  struct Case {
    const char* what;
    std::function<void(ScanTest&)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"adapters cannot be listed", [](ScanTest& t) { t.backend->list_answer = fail("bus down"); },
       "无法读取蓝牙适配器：bus down"},
      {"no adapter", [](ScanTest& t) { t.backend->adapters.clear(); }, "电脑没有可用的蓝牙适配器"},
      {"scan does not start", [](ScanTest& t) { t.adapter->start_answer = fail("busy"); },
       "无法扫描蓝牙设备：busy"},
      {"peripherals cannot be listed",
       [](ScanTest& t) { t.adapter->peripherals_answer = fail("no list"); },
       "无法读取蓝牙设备：no list"},
      {"one peripheral cannot be read",
       [](ScanTest& t) {
         t.add_sensor("A", 1, "VX Sensor A");
         // One unreadable peripheral fails the whole scan, although A is fine. A peripheral that
         // has vanished is skipped instead, as the next test shows.
         t.add_sensor("B", 2, "VX Sensor B")->properties_answer = fail("broken");
       },
       "无法读取蓝牙设备信息：broken"},
  };
  for (const auto& c : cases) {
    ScanTest& t = *this;
    // Undoes what the previous case scripted.
    backend->list_answer = ok();
    backend->adapters = {adapter};
    adapter->start_answer = ok();
    adapter->peripherals_answer = ok();
    adapter->peripheral_list.clear();
    // With a cached adapter the scan would not ask the backend, and the first two cases could not
    // fail.
    state.registry->lock()->adapter.reset();
    c.arrange(t);
    EXPECT_EQ(scan_error(), c.expected) << c.what;
  }
}

// Three mild failures in one scan: A has vanished, B has no advertisement, and C does not answer
// about its connection. A and B are left out, and C is listed as not connected. The failed stop
// does not affect the result.
TEST_F(ScanTest, SkipsPeripheralsThatVanishOrHaveNoProperties) {
  add_sensor("A", 1, "VX Sensor A")->properties_answer = gone();
  add_sensor("B", 2, "VX Sensor B")->advertisement.reset();
  add_sensor("C", 3, "VX Sensor C")->is_connected_answer = fail("no answer");
  adapter->stop_answer = fail("stop failed");
  auto r = scan();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().device.name, "VX Sensor C");
  EXPECT_FALSE(r->front().device.connected);
}

TEST_F(ScanTest, StopThatHangsIsGivenUpAfterItsLimit) {
  add_sensor("A", 1, "VX Sensor A");
  adapter->stop_answer = hang();
  auto r = scan();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size(), 1u);
  // The stop call has a limit of its own, shorter than that of the scan, so the list is still
  // delivered.
  EXPECT_EQ(world->calls_starting("hang ended: timed out").size(), 1u);
}

TEST_F(ScanTest, HangingAdapterListTimesOutAndCachesNothing) {
  backend->list_answer = hang();
  const auto start = wexel::Clock::now();
  EXPECT_EQ(scan_error(), texts::kScanTimedOut);
  // The scan must use its full limit, not give up early on a slow adapter list.
  EXPECT_GE(wexel::Clock::now() - start, setup.timings.scan_limit);
  // The pending call was cancelled, not left behind.
  EXPECT_TRUE(world->wait_for_call("hang ended: cancelled", 1s));
  EXPECT_FALSE(state.registry->lock()->adapter);
}

TEST_F(ScanTest, LaterHangDropsTheCachedAdapter) {
  ASSERT_TRUE(scan());
  ASSERT_TRUE(state.registry->lock()->adapter);
  // The hang now comes after the adapter was taken from the cache. An adapter that no longer
  // answers must not be used again, so the time-out removes it.
  adapter->peripherals_answer = hang();
  world->clear_calls();
  EXPECT_EQ(scan_error(), texts::kScanTimedOut);
  EXPECT_FALSE(state.registry->lock()->adapter);
  EXPECT_TRUE(world->wait_for_call("hang ended: cancelled", 1s));

  adapter->peripherals_answer = ok();
  world->clear_calls();
  ASSERT_TRUE(scan());
  // The next scan has to ask the backend again, which shows that it recovers by itself.
  EXPECT_EQ(world->calls_starting("list_adapters").size(), 1u);
}

TEST_F(ScanTest, TimedOutScanStopsOnlyTheDiscoveryItStarted) {
  struct Case {
    const char* what;
    std::function<void(ScanTest&)> script;
    std::size_t stops;  // stop_scan calls of the timed-out scan
  };
  // If starting never finished, there is no discovery to stop. If the limit falls within the
  // listening window, the time-out path makes the one stop call. If the scan had already stopped,
  // it must not do so twice.
  const Case cases[] = {
      {"starting hangs", [](ScanTest& t) { t.adapter->start_answer = hang(); }, 0},
      {"the listening window outlasts the limit",
       [](ScanTest& t) { t.setup.timings.scan_window = t.setup.timings.scan_limit * 2; }, 1},
      {"listing hangs after the scan stopped",
       [](ScanTest& t) { t.adapter->peripherals_answer = hang(); }, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(scan()) << c.what;  // caches the adapter
    // One script changes the timings, so they are saved here and put back after the case.
    const auto timings = setup.timings;
    c.script(*this);
    // The preparing scan made a stop call of its own, which must not be counted.
    world->clear_calls();
    EXPECT_EQ(scan_error(), texts::kScanTimedOut) << c.what;
    EXPECT_EQ(world->calls_starting("stop_scan").size(), c.stops) << c.what;
    EXPECT_FALSE(state.registry->lock()->adapter) << c.what;
    adapter->start_answer = ok();
    adapter->peripherals_answer = ok();
    setup.timings = timings;
  }
}

TEST_F(ScanTest, AbandonsAWaitForTheRegistryAtTheLimit) {
  // The optional allows the lock to be released at a chosen point instead of at the end of the
  // test.
  auto held = std::make_optional(state.registry->lock());
  // The scan needs a thread of its own because this one holds the lock it waits for.
  auto result = std::async(std::launch::async, [this] { return scan_error(); });
  // The scan times out while waiting; its time-out path then waits for the lock.
  std::this_thread::sleep_for(setup.timings.scan_limit + 100ms);
  // Still unfinished 100 ms past the limit: the time-out path needs the registry to drop the
  // cached adapter.
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
  // Must come before get(), which would otherwise wait for a scan that waits for this lock.
  held.reset();
  EXPECT_EQ(result.get(), texts::kScanTimedOut);
  // Nobody keeps the lock: the abandoned wait handed it back.
  EXPECT_TRUE(eventually([&] { return state.registry->try_lock().has_value(); }));
}

}  // namespace
}  // namespace fake_ble
