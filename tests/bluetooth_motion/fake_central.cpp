/*
 * Plays the part of a Bluetooth central in memory, so tests can script each outcome and inspect
 * the calls that were made. A scripted call first logs itself in the shared FakeWorld, then copies
 * its scripted answer under the fake's own mutex, and passes the copy to FakeWorld::answer, which
 * succeeds, fails or blocks. State such as the connected flag changes after a successful answer.
 * The fake's mutex is free while a call hangs, so a test can keep rescripting or notifying
 * meanwhile. Helpers at the end map role names to UUIDs and build sensors and packets.
 */
#include "bluetooth_motion/fake_central.h"

#include <algorithm>

namespace fake_ble {

// ---- FakeWorld

void FakeWorld::record(std::string entry) {
  {
    std::lock_guard lock(m_);
    log_.push_back(std::move(entry));
  }
  // The condition variable is shared by wait_for_call and by hung calls, so a single wakeup could
  // go to the wrong waiter; hence notify_all.
  cv_.notify_all();
}

std::vector<std::string> FakeWorld::calls() const {
  std::lock_guard lock(m_);
  return log_;
}

std::vector<std::string> FakeWorld::calls_starting(const std::string& prefix) const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& e : log_) {
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  }
  return out;
}

void FakeWorld::clear_calls() {
  std::lock_guard lock(m_);
  log_.clear();
}

// The predicate scans the whole log, so a matching call made before the wait began counts at once.
// To wait for a new call, clear the log first with clear_calls.
bool FakeWorld::wait_for_call(const std::string& prefix, wexel::Clock::duration limit) {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, limit, [&] {
    return std::any_of(log_.begin(), log_.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  });
}

// The flag is never reset: after a release, later Hang answers fail immediately too, which lets a
// teardown unblock calls that have not started yet.
void FakeWorld::release() {
  {
    std::lock_guard lock(m_);
    released_ = true;
  }
  cv_.notify_all();
}

// Ok, Fail and NotFound return straight away without looking at the call's limit or cancellation.
// Hang blocks the calling thread until release, cancellation or the deadline, so the caller must
// not hold a mutex that another thread needs to end the hang.
std::optional<BleError> FakeWorld::answer(const Scripted& s, const BleCall& call) {
  switch (s.answer) {
    case Answer::Ok:
      return std::nullopt;
    case Answer::Fail:
      return BleError{BleErrorKind::Failed, s.text};
    case Answer::NotFound:
      return BleError{BleErrorKind::NotFound, s.text};
    case Answer::Hang:
      break;
  }
  // Registered before m_ is taken because the callback locks m_ itself. Taking the lock also
  // closes the gap between a waiter's cancelled() check and its wait, where a bare notify could be
  // lost.
  call.cancel.on_cancel([this] {
    std::lock_guard lock(m_);
    cv_.notify_all();
  });
  // A call without a limit gets time_point::max() as a marker for no deadline, which selects the
  // untimed wait below.
  const auto deadline =
      call.limit ? wexel::Clock::now() + *call.limit : wexel::Clock::time_point::max();
  std::optional<BleError> outcome;
  {
    std::unique_lock lock(m_);
    // Each wakeup rechecks the reasons in a fixed order, so release wins over cancellation and
    // cancellation over timeout. Wakeups caused by record or by a spurious return simply loop
    // again.
    while (!outcome) {
      if (released_) {
        outcome = BleError{BleErrorKind::Failed, "released"};
      } else if (call.cancel.cancelled()) {
        outcome = BleError{BleErrorKind::Cancelled, "cancelled"};
      } else if (wexel::Clock::now() >= deadline) {
        outcome = BleError{BleErrorKind::TimedOut, "timed out"};
      } else if (deadline == wexel::Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, deadline);
      }
    }
  }
  // Must stay outside the block above, since record locks m_ and the mutex is not recursive. The
  // entry lets a test wait for the end of a hang, for example with the prefix "hang ended:
  // cancelled".
  record("hang ended: " + outcome->text);
  return outcome;
}

// ---- FakePeripheral

FakePeripheral::FakePeripheral(std::shared_ptr<FakeWorld> world, std::string label_text, Uuid id)
    : label(std::move(label_text)), world_(std::move(world)), id_(id) {}

// Consumes answers in order. With one fail queued in connect_answers, the first connect fails and
// later ones succeed. It locks m, so callers must not hold it.
Scripted FakePeripheral::take(std::deque<Scripted>& answers) {
  std::lock_guard lock(m);
  if (answers.empty()) return ok();
  Scripted s = answers.front();
  answers.pop_front();
  return s;
}

// Unlike take, this leaves the answer in place, so a role scripted to fail keeps failing until the
// test changes the map.
Scripted FakePeripheral::scripted(const std::map<std::string, Scripted>& answers,
                                  const std::string& role) {
  std::lock_guard lock(m);
  auto it = answers.find(role);
  return it == answers.end() ? ok() : it->second;
}

// Delivers whether or not the role was subscribed or the peripheral is connected. Streams their
// owner has dropped are skipped.
void FakePeripheral::notify(const std::string& role, wexel::Bytes value) {
  std::vector<std::shared_ptr<FakeStream>> open;
  {
    std::lock_guard lock(m);
    for (auto& w : streams_) {
      if (auto s = w.lock()) open.push_back(s);
    }
  }
  // Pushing happens after m is released, so stream code never runs under the peripheral's mutex;
  // the shared pointers in the local list keep the streams alive meanwhile.
  for (auto& s : open) s->push(Notification{uuid_of_role(role), value, wexel::Clock::now()});
}

// Leaves the connected flag alone; a test that simulates a lost link also calls
// set_connected(false).
void FakePeripheral::end_streams(const std::string& reason) {
  std::vector<std::shared_ptr<FakeStream>> open;
  {
    std::lock_guard lock(m);
    for (auto& w : streams_) {
      if (auto s = w.lock()) open.push_back(s);
    }
  }
  for (auto& s : open) s->end(reason);
}

void FakePeripheral::set_connected(bool c) {
  std::lock_guard lock(m);
  connected = c;
}

BleResult<std::optional<AdvertisementProperties>> FakePeripheral::properties(const BleCall& call) {
  world_->record("properties " + label);
  Scripted s;
  {
    std::lock_guard lock(m);
    s = properties_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  // Read after the answer, so a change made during a hang is what the caller sees.
  std::lock_guard lock(m);
  return advertisement;
}

BleResult<bool> FakePeripheral::is_connected(const BleCall& call) {
  world_->record("is_connected " + label);
  Scripted s;
  {
    std::lock_guard lock(m);
    s = is_connected_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  std::lock_guard lock(m);
  return connected;
}

BleStatus FakePeripheral::connect(const BleCall& call) {
  world_->record("connect " + label);
  // take returns a copy and drops m before answer may block. On an error the connected flag keeps
  // its previous value.
  if (auto e = world_->answer(take(connect_answers), call)) return wexel::Err<BleError>{*e};
  set_connected(true);
  return {};
}

BleStatus FakePeripheral::discover_services(const BleCall& call) {
  world_->record("discover " + label);
  if (auto e = world_->answer(take(discover_answers), call)) return wexel::Err<BleError>{*e};
  return {};
}

BleStatus FakePeripheral::disconnect(const BleCall& call) {
  world_->record("disconnect " + label);
  Scripted s;
  {
    std::lock_guard lock(m);
    s = disconnect_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  set_connected(false);
  return {};
}

// Neither logged nor scripted, and it does not depend on discover_services having run.
std::vector<Characteristic> FakePeripheral::characteristics() {
  std::lock_guard lock(m);
  return characteristic_list;
}

BleResult<wexel::Bytes> FakePeripheral::read(const Characteristic& c, const BleCall& call) {
  const std::string role = role_of(c.uuid);
  world_->record("read " + label + " " + role);
  if (auto e = world_->answer(scripted(read_answers, role), call)) {
    return wexel::Err<BleError>{*e};
  }
  std::lock_guard lock(m);
  auto it = values.find(role);
  // A role without a stored value reads as empty bytes, not as an error.
  return it == values.end() ? wexel::Bytes{} : it->second;
}

BleStatus FakePeripheral::write(const Characteristic& c, const wexel::Bytes& value,
                                const BleCall& call) {
  const std::string role = role_of(c.uuid);
  std::string entry = "write " + label + " " + role;
  // Bytes are logged in decimal: writing {1, 255} to the selection role of a peripheral labelled
  // "a" gives "write a selection 1 255". The log is the sole trace of the write, as values is not
  // updated.
  for (auto b : value) entry += " " + std::to_string(b);
  world_->record(entry);
  if (auto e = world_->answer(scripted(write_answers, role), call)) {
    return wexel::Err<BleError>{*e};
  }
  return {};
}

BleStatus FakePeripheral::subscribe(const Characteristic& c, const BleCall& call) {
  const std::string role = role_of(c.uuid);
  world_->record("subscribe " + label + " " + role);
  if (auto e = world_->answer(scripted(subscribe_answers, role), call)) {
    return wexel::Err<BleError>{*e};
  }
  return {};
}

BleStatus FakePeripheral::unsubscribe(const Characteristic& c, const BleCall& call) {
  const std::string role = role_of(c.uuid);
  world_->record("unsubscribe " + label + " " + role);
  if (auto e = world_->answer(scripted(unsubscribe_answers, role), call)) {
    return wexel::Err<BleError>{*e};
  }
  return {};
}

BleResult<std::shared_ptr<NotificationStream>> FakePeripheral::notifications() {
  world_->record("notifications " + label);
  std::lock_guard lock(m);
  if (stream_fails) return wexel::Err<BleError>{BleError{BleErrorKind::Failed, "no stream"}};
  auto stream = std::make_shared<FakeStream>();
  // Held weakly, so the caller owns the stream and dropping it stops delivery.
  streams_.push_back(stream);
  return std::shared_ptr<NotificationStream>(stream);
}

// ---- FakeAdapter

BleStatus FakeAdapter::start_scan(const std::vector<Uuid>& filter, const BleCall& call) {
  // The log keeps just the number of filter UUIDs, and the filter has no effect on what
  // peripherals returns.
  world_->record("start_scan " + label_ + " filter=" + std::to_string(filter.size()));
  Scripted s;
  {
    std::lock_guard lock(m);
    s = start_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  return {};
}

BleStatus FakeAdapter::stop_scan(const BleCall& call) {
  world_->record("stop_scan " + label_);
  Scripted s;
  {
    std::lock_guard lock(m);
    s = stop_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  return {};
}

BleResult<std::vector<std::shared_ptr<BlePeripheral>>> FakeAdapter::peripherals(
    const BleCall& call) {
  world_->record("peripherals " + label_);
  Scripted s;
  {
    std::lock_guard lock(m);
    s = peripherals_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  std::lock_guard lock(m);
  // The range constructor converts each pointer to the interface type while sharing ownership, so
  // the caller and the test see the same objects.
  return std::vector<std::shared_ptr<BlePeripheral>>(peripheral_list.begin(),
                                                     peripheral_list.end());
}

// ---- FakeBackend

BleResult<std::vector<std::shared_ptr<BleAdapter>>> FakeBackend::list_adapters(
    const BleCall& call) {
  world_->record("list_adapters");
  Scripted s;
  {
    std::lock_guard lock(m);
    s = list_answer;
  }
  if (auto e = world_->answer(s, call)) return wexel::Err<BleError>{*e};
  std::lock_guard lock(m);
  return std::vector<std::shared_ptr<BleAdapter>>(adapters.begin(), adapters.end());
}

// ---- helpers

std::string role_of(const Uuid& uuid) {
  const std::string text = uuid.to_string();
  if (text == kMotionCharacteristicUuid) return "motion";
  if (text == kSelectionCharacteristicUuid) return "selection";
  if (text == kStatusCharacteristicUuid) return "status";
  if (text == kBatteryLevelCharacteristicUuid) return "battery";
  // Falling back to the UUID text lets an unknown characteristic still serve as a role, since
  // uuid_of_role parses that text back.
  return text;
}

// A string other than the four known roles must be a parsable UUID, because the parse result is
// dereferenced unchecked.
Uuid uuid_of_role(const std::string& role) {
  std::string_view text = role;
  if (role == "motion") text = kMotionCharacteristicUuid;
  if (role == "selection") text = kSelectionCharacteristicUuid;
  if (role == "status") text = kStatusCharacteristicUuid;
  if (role == "battery") text = kBatteryLevelCharacteristicUuid;
  return *parse_uuid(text).uuid;
}

Characteristic characteristic(const std::string& role, std::uint8_t properties) {
  Characteristic c;
  c.uuid = uuid_of_role(role);
  // The same service is set for every role, battery included.
  c.service_uuid = *parse_uuid(kMotionServiceUuid).uuid;
  c.properties = properties;
  c.handle = role;
  return c;
}

Uuid sensor_uuid(std::uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

std::shared_ptr<FakePeripheral> make_sensor(const std::shared_ptr<FakeWorld>& world,
                                            const std::string& label, std::uint8_t n,
                                            const std::string& name) {
  auto p = std::make_shared<FakePeripheral>(world, label, sensor_uuid(n));
  AdvertisementProperties adv;
  // An empty name leaves local_name unset, which models a sensor that advertises no name.
  if (!name.empty()) adv.local_name = name;
  adv.services.push_back(*parse_uuid(kMotionServiceUuid).uuid);
  // Gives sensors distinct signal strengths that weaken as n grows: n = 1 yields -41, n = 2 yields
  // -42.
  adv.rssi = static_cast<std::int16_t>(-40 - n);
  p->advertisement = adv;
  p->characteristic_list = {
      characteristic("motion", kPropertyNotify),
      characteristic("selection", kPropertyWrite),
      characteristic("status", kPropertyRead | kPropertyNotify),
      characteristic("battery", kPropertyRead | kPropertyNotify),
  };
  p->values["status"] = status_packet(80, 3900, 0x04);
  // Matches the 80 percent in the status packet, so both sources agree by default.
  p->values["battery"] = {80};
  return p;
}

// Multi-byte fields are little-endian: sequence 0x0102 is stored as 2, 1. Bytes 12, 13 and 15 stay
// zero.
wexel::Bytes motion_packet(std::uint8_t kind, std::uint16_t sequence, std::uint32_t peak_us,
                           std::uint32_t detected_us, std::uint8_t battery) {
  wexel::Bytes b(16, 0);
  b[0] = 1;
  b[1] = kind;
  b[2] = static_cast<std::uint8_t>(sequence);
  b[3] = static_cast<std::uint8_t>(sequence >> 8);
  for (int i = 0; i < 4; ++i) {
    // Shifting by 8 * i picks the bytes lowest first, so peak_us = 1000 fills bytes 4 to 7 with
    // 232, 3, 0, 0.
    b[4 + i] = static_cast<std::uint8_t>(peak_us >> (8 * i));
    b[8 + i] = static_cast<std::uint8_t>(detected_us >> (8 * i));
  }
  b[14] = battery;
  return b;
}

// Low voltage byte first: 80 percent, 3900 mV and flags 4 give {1, 80, 60, 15, 4}, as 15 * 256 +
// 60 = 3900.
wexel::Bytes status_packet(std::uint8_t percent, std::uint16_t millivolts, std::uint8_t flags) {
  return {1, percent, static_cast<std::uint8_t>(millivolts),
          static_cast<std::uint8_t>(millivolts >> 8), flags};
}

BleTimings test_timings(double factor) { return BleTimings{}.scaled(factor); }

}  // namespace fake_ble
