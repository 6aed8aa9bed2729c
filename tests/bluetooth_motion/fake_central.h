// An in-memory central with scripted answers, calls that hang until cancelled, timed out
// or released, and a log of every call, for the sensor logic tests.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_motion/central.h"
#include "bluetooth_motion/notification_queue.h"

namespace fake_ble {

using namespace orvik_lib::bluetooth_motion;

enum class Answer { Ok, Fail, Hang, NotFound };

struct Scripted {
  Answer answer = Answer::Ok;
  std::string text = "fake failure";
};

inline Scripted ok() { return {}; }
inline Scripted fail(std::string text) { return {Answer::Fail, std::move(text)}; }
inline Scripted hang() { return {Answer::Hang, {}}; }
inline Scripted gone() { return {Answer::NotFound, "gone"}; }

// Shared by every fake object of one test: the call log and the release of hung calls.
class FakeWorld {
 public:
  void record(std::string entry);
  std::vector<std::string> calls() const;
  // Calls whose entry starts with `prefix`.
  std::vector<std::string> calls_starting(const std::string& prefix) const;
  void clear_calls();
  // Waits until some call's entry starts with `prefix` (false after `limit`).
  bool wait_for_call(const std::string& prefix, wexel::Clock::duration limit);
  // Ends every hang (they answer Failed "released").
  void release();

  // Answers a scripted call: Ok gives nothing, the others the error.
  std::optional<BleError> answer(const Scripted& s, const BleCall& call);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> log_;
  bool released_ = false;
};

using FakeStream = NotificationQueue;

class FakePeripheral : public BlePeripheral {
 public:
  FakePeripheral(std::shared_ptr<FakeWorld> world, std::string label, Uuid id);

  // What the test scripts (set before the code under test runs, or under `m`).
  mutable std::mutex m;
  std::optional<AdvertisementProperties> advertisement;
  Scripted properties_answer;
  bool connected = false;
  Scripted is_connected_answer;
  std::deque<Scripted> connect_answers;   // one per call; Ok once empty
  std::deque<Scripted> discover_answers;  // one per call; Ok once empty
  Scripted disconnect_answer;
  std::vector<Characteristic> characteristic_list;
  std::map<std::string, wexel::Bytes> values;     // by role (see role_of)
  std::map<std::string, Scripted> read_answers;   // by role
  std::map<std::string, Scripted> write_answers;  // by role
  std::map<std::string, Scripted> subscribe_answers;
  std::map<std::string, Scripted> unsubscribe_answers;
  bool stream_fails = false;

  const std::string label;

  // Notifies a value on the characteristic of this role to every open stream.
  void notify(const std::string& role, wexel::Bytes value);
  // Ends every open stream, as the backend does when the device goes away.
  void end_streams(const std::string& reason = "device gone");
  void set_connected(bool c);

  Uuid id() const override { return id_; }
  BleResult<std::optional<AdvertisementProperties>> properties(const BleCall& call) override;
  BleResult<bool> is_connected(const BleCall& call) override;
  BleStatus connect(const BleCall& call) override;
  BleStatus discover_services(const BleCall& call) override;
  BleStatus disconnect(const BleCall& call) override;
  std::vector<Characteristic> characteristics() override;
  BleResult<wexel::Bytes> read(const Characteristic& c, const BleCall& call) override;
  BleStatus write(const Characteristic& c, const wexel::Bytes& value, const BleCall& call) override;
  BleStatus subscribe(const Characteristic& c, const BleCall& call) override;
  BleStatus unsubscribe(const Characteristic& c, const BleCall& call) override;
  BleResult<std::shared_ptr<NotificationStream>> notifications() override;

 private:
  Scripted take(std::deque<Scripted>& answers);
  Scripted scripted(const std::map<std::string, Scripted>& answers, const std::string& role);
  std::shared_ptr<FakeWorld> world_;
  Uuid id_;
  std::vector<std::weak_ptr<FakeStream>> streams_;
};

class FakeAdapter : public BleAdapter {
 public:
  explicit FakeAdapter(std::shared_ptr<FakeWorld> world, std::string label = "hci0")
      : world_(std::move(world)), label_(std::move(label)) {}
  std::mutex m;
  Scripted start_answer;
  Scripted stop_answer;
  Scripted peripherals_answer;
  std::vector<std::shared_ptr<FakePeripheral>> peripheral_list;

  BleStatus start_scan(const std::vector<Uuid>& filter, const BleCall& call) override;
  BleStatus stop_scan(const BleCall& call) override;
  BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(const BleCall& call) override;

 private:
  std::shared_ptr<FakeWorld> world_;
  std::string label_;
};

class FakeBackend : public BleBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  std::mutex m;
  Scripted list_answer;
  std::vector<std::shared_ptr<FakeAdapter>> adapters;

  BleResult<std::vector<std::shared_ptr<BleAdapter>>> list_adapters(const BleCall& call) override;

 private:
  std::shared_ptr<FakeWorld> world_;
};

// The role of a characteristic: "motion", "selection", "status", "battery" or its UUID.
std::string role_of(const Uuid& uuid);
Uuid uuid_of_role(const std::string& role);
Characteristic characteristic(const std::string& role, std::uint8_t properties);

// A sensor id "00000000-0000-0000-0000-0000000000NN".
Uuid sensor_uuid(std::uint8_t n);

// A sensor that advertises the motion service under `name`, with the four
// characteristics and a valid status value (3900 mV, 80 %).
std::shared_ptr<FakePeripheral> make_sensor(const std::shared_ptr<FakeWorld>& world,
                                            const std::string& label, std::uint8_t n,
                                            const std::string& name);

// Motion and status packets as a sensor sends them.
wexel::Bytes motion_packet(std::uint8_t kind, std::uint16_t sequence, std::uint32_t peak_us,
                           std::uint32_t detected_us, std::uint8_t battery);
wexel::Bytes status_packet(std::uint8_t percent, std::uint16_t millivolts, std::uint8_t flags);

// Time constants scaled down for tests.
BleTimings test_timings(double factor = 0.02);

}  // namespace fake_ble
