// Latency from a motion notification of the fake BlueZ to the "motion-tap" event leaving
// the shell's emitter, through the real BlueZ central, listener and emitter of a headless
// application. Prints the median and the 99th percentile over 1,000 taps, for the native
// side (from the notification's arrival in this process) and end to end (from the moment
// the fake BlueZ sent it).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bluetooth_motion/commands.h"
#include "bluetooth_motion/protocol.h"
#include "peers/bluez/fake_bluez_peer.h"
#include "platform/bluez/bluez_central.h"
#include "wexel/core.h"
#include "wexel/headless.h"

namespace bm = orvik_lib::bluetooth_motion;
using Clock = wexel::Clock;
using namespace std::chrono_literals;

namespace {

// Arrival times of notifications in this process, by tap sequence number.
struct Arrivals {
  // Guards by_sequence, which is filled while the stream is being read and looked up by main.
  std::mutex m;
  // Keys are the 16-bit sequence numbers from the packets. The 1,050 taps of a run stay below
  // 65,536, so no key is used twice.
  std::map<std::uint16_t, Clock::time_point> by_sequence;
};

// Passes everything through to the BlueZ central and notes when each motion packet arrived.
class TimedStream : public bm::NotificationStream {
 public:
  TimedStream(std::shared_ptr<bm::NotificationStream> inner, std::shared_ptr<Arrivals> arrivals)
      : inner_(std::move(inner)), arrivals_(std::move(arrivals)) {}
  // Records the arrival before handing the item back, so the time is already in the map when the
  // listener can act on the packet and emit its event. That order is what lets main look the
  // sequence up without waiting.
  Outcome next(Clock::duration wait, bm::Notification& out) override {
    auto outcome = inner_->next(wait, out);
    // The length check keeps the reads of bytes 2 and 3 in bounds and leaves shorter notifications
    // unrecorded.
    if (outcome == Outcome::Item && out.value.size() >= 16) {
      std::lock_guard lock(arrivals_->m);
      // The sequence is stored low byte first: bytes 0x2C and 0x01 give 300. The time is the one
      // already carried by the notification, so the work of this wrapper does not shift it.
      arrivals_->by_sequence[static_cast<std::uint16_t>(out.value[2] | (out.value[3] << 8))] =
          out.received;
    }
    return outcome;
  }
  std::string ended_because() const override { return inner_->ended_because(); }

 private:
  std::shared_ptr<bm::NotificationStream> inner_;
  std::shared_ptr<Arrivals> arrivals_;
};

// Forwards each call to the real peripheral unchanged except notifications(), whose stream is
// wrapped so that arrivals can be noted.
class TimedPeripheral : public bm::BlePeripheral {
 public:
  TimedPeripheral(std::shared_ptr<bm::BlePeripheral> inner, std::shared_ptr<Arrivals> arrivals)
      : inner_(std::move(inner)), arrivals_(std::move(arrivals)) {}
  bm::Uuid id() const override { return inner_->id(); }
  bm::BleResult<std::optional<bm::AdvertisementProperties>> properties(
      const bm::BleCall& c) override {
    return inner_->properties(c);
  }
  bm::BleResult<bool> is_connected(const bm::BleCall& c) override {
    return inner_->is_connected(c);
  }
  bm::BleStatus connect(const bm::BleCall& c) override { return inner_->connect(c); }
  bm::BleStatus discover_services(const bm::BleCall& c) override {
    return inner_->discover_services(c);
  }
  bm::BleStatus disconnect(const bm::BleCall& c) override { return inner_->disconnect(c); }
  std::vector<bm::Characteristic> characteristics() override { return inner_->characteristics(); }
  bm::BleResult<wexel::Bytes> read(const bm::Characteristic& ch, const bm::BleCall& c) override {
    return inner_->read(ch, c);
  }
  bm::BleStatus write(const bm::Characteristic& ch, const wexel::Bytes& v,
                      const bm::BleCall& c) override {
    return inner_->write(ch, v, c);
  }
  bm::BleStatus subscribe(const bm::Characteristic& ch, const bm::BleCall& c) override {
    return inner_->subscribe(ch, c);
  }
  bm::BleStatus unsubscribe(const bm::Characteristic& ch, const bm::BleCall& c) override {
    return inner_->unsubscribe(ch, c);
  }
  bm::BleResult<std::shared_ptr<bm::NotificationStream>> notifications() override {
    auto stream = inner_->notifications();
    // A failure is passed on as it is; there is no stream to wrap.
    if (!stream) return stream;
    return std::shared_ptr<bm::NotificationStream>(
        std::make_shared<TimedStream>(std::move(*stream), arrivals_));
  }

 private:
  std::shared_ptr<bm::BlePeripheral> inner_;
  std::shared_ptr<Arrivals> arrivals_;
};

class TimedAdapter : public bm::BleAdapter {
 public:
  TimedAdapter(std::shared_ptr<bm::BleAdapter> inner, std::shared_ptr<Arrivals> arrivals)
      : inner_(std::move(inner)), arrivals_(std::move(arrivals)) {}
  bm::BleStatus start_scan(const std::vector<bm::Uuid>& f, const bm::BleCall& c) override {
    return inner_->start_scan(f, c);
  }
  bm::BleStatus stop_scan(const bm::BleCall& c) override { return inner_->stop_scan(c); }
  bm::BleResult<std::vector<std::shared_ptr<bm::BlePeripheral>>> peripherals(
      const bm::BleCall& c) override {
    auto list = inner_->peripherals(c);
    if (!list) return list;
    std::vector<std::shared_ptr<bm::BlePeripheral>> out;
    // Fresh wrappers are made on each call. They hold nothing but the two shared pointers, so two
    // wrappers of the same peripheral behave alike and write to the same Arrivals.
    for (auto& p : *list) out.push_back(std::make_shared<TimedPeripheral>(p, arrivals_));
    return out;
  }

 private:
  std::shared_ptr<bm::BleAdapter> inner_;
  std::shared_ptr<Arrivals> arrivals_;
};

// Outermost of the nested wrappers: the adapters it lists are wrapped, these wrap their
// peripherals, and those wrap their notification streams. The one Arrivals object is handed down
// the whole chain, which is how main gets at times noted at the bottom.
class TimedBackend : public bm::BleBackend {
 public:
  TimedBackend(std::shared_ptr<bm::BleBackend> inner, std::shared_ptr<Arrivals> arrivals)
      : inner_(std::move(inner)), arrivals_(std::move(arrivals)) {}
  bm::BleResult<std::vector<std::shared_ptr<bm::BleAdapter>>> list_adapters(
      const bm::BleCall& c) override {
    auto list = inner_->list_adapters(c);
    if (!list) return list;
    std::vector<std::shared_ptr<bm::BleAdapter>> out;
    for (auto& a : *list) out.push_back(std::make_shared<TimedAdapter>(a, arrivals_));
    return out;
  }

 private:
  std::shared_ptr<bm::BleBackend> inner_;
  std::shared_ptr<Arrivals> arrivals_;
};

// Low 32 bits of the monotonic clock in microseconds, which wrap about every 71.6 minutes.
// Differences must therefore be taken in unsigned 32-bit arithmetic: from 4294967196 to 100 is 200
// us.
std::uint32_t monotonic_us_low() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto us = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
  return static_cast<std::uint32_t>(us);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main() {
  // The first 50 taps take the same path and must arrive too, but their times are left out of the
  // results.
  constexpr int kWarmUp = 50;
  constexpr int kTaps = 1000;
  const std::string address = "C0:FF:EE:00:00:01";
  // The address without its colons, padded with zeros on the left to the length of a UUID. It has
  // to change together with address, or the selection looks for another device.
  const std::string id = "00000000-0000-0000-0000-c0ffee000001";

  std::string error;
  auto peer = fake_bluez::FakeBluezPeer::start(&error);
  if (!peer) {
    std::fprintf(stderr, "fake BlueZ: %s\n", error.c_str());
    return 1;
  }
  peer->add_sensor(address, "VX Sensor L", {}, -50);

  const auto home =
      std::filesystem::temp_directory_path() / ("quillan-ble-latency-" + std::to_string(getpid()));
  // Both variables are set before the application is made, so that it can find them from the
  // start, and they point into a directory removed at the end.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  const wexel::AppHandle app = wexel::make_headless_app();
  auto arrivals = std::make_shared<Arrivals>();
  bm::BluetoothMotionState state;
  // The selection gets the real BlueZ backend inside the timing wrapper, so the traffic still goes
  // through the real central.
  bm::BleSetup setup{std::make_shared<TimedBackend>(
                         orvik_lib::platform::bluez::make_bluez_backend(app.runtime()), arrivals),
                     bm::BleTimings{}};
  auto selected = bm::select_bluetooth_motion_device(app, state, id, setup);
  if (!selected) {
    std::fprintf(stderr, "selection failed: %s\n", selected.error().c_str());
    return 1;
  }

  std::vector<double> native_ms;
  std::vector<double> end_to_end_ms;
  // Number of recorded events already looked at. It is passed as the starting point of the next
  // query, so old taps are not examined again.
  std::size_t seen = 0;
  for (int i = 0; i < kWarmUp + kTaps; ++i) {
    const auto sequence = static_cast<std::uint16_t>(i);
    wexel::Bytes packet(16, 0);
    packet[0] = 1;
    packet[1] = 1;
    // Low byte first, as TimedStream reads it: tap 300 becomes 0x2C, 0x01.
    packet[2] = static_cast<std::uint8_t>(sequence);
    packet[3] = static_cast<std::uint8_t>(sequence >> 8);
    packet[14] = 80;
    peer->notify_timed(address, "motion", packet);

    // Watch the emitter's record for the tap; the moment it shows up is when it left.
    const auto deadline = Clock::now() + 2s;
    // Stays null until a "motion-tap" event is found, and both the loop and the check after it
    // rely on that.
    wexel::OrderedJson payload;
    Clock::time_point left{};
    while (Clock::now() < deadline) {
      for (const auto& e : wexel::recorded_events(app, seen)) {
        ++seen;
        if (e.event == "motion-tap") {
          payload = e.payload;
          // Taken when the poll sees the event, so the measured latency includes the delay of the
          // poll itself.
          left = Clock::now();
        }
      }
      if (!payload.is_null()) break;
      // Yields instead of sleeping, because the length of a sleep would be added to latencies that
      // are compared with a 1 ms target.
      std::this_thread::yield();
    }
    const std::uint32_t left_us = monotonic_us_low();
    // One tap is in flight at a time, so the event must carry the sequence just sent. A timeout or
    // another sequence ends the run, since the samples would no longer match their taps.
    if (payload.is_null() || payload["sequence"] != sequence) {
      std::fprintf(stderr, "tap %d did not arrive\n", i);
      return 1;
    }
    if (i < kWarmUp) continue;
    const auto sent_us = payload["peakUs"].get<std::uint32_t>();
    // The subtraction is done in 32 bits before the conversion to double, so a wrap of the counter
    // between sending and emitting does no harm. It needs peakUs to be on the same clock as
    // left_us.
    end_to_end_ms.push_back(static_cast<double>(left_us - sent_us) / 1000.0);
    // The stream may be adding to the map on another thread, so the lookup takes the lock.
    std::lock_guard lock(arrivals->m);
    const auto arrived = arrivals->by_sequence.at(sequence);
    native_ms.push_back(std::chrono::duration<double, std::milli>(left - arrived).count());
  }

  (void)bm::disconnect_bluetooth_motion_devices(app, state);
  {
    auto locked = state.registry->lock();
    // The stop flags are set before the links are dropped, as afterwards they could not be reached
    // from here.
    for (auto& [key, link] : locked->sensors) link.stop->store(true);
    locked->sensors.clear();
    locked->adapter.reset();
  }
  // Gives up main's own reference to the backend before waiting for the runtime to go idle. The
  // fake BlueZ is shut down after that wait, so work still running has its peer until then.
  setup.backend.reset();
  app.runtime().wait_idle(5s);
  peer.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);

  std::printf("BLE notification to \"motion-tap\" over %d taps\n", kTaps);
  std::printf("  native side (arrival in the process -> emitted): median %.3f ms, p99 %.3f ms\n",
              percentile(native_ms, 0.5), percentile(native_ms, 0.99));
  std::printf("  end to end (sent by the fake BlueZ -> emitted):  median %.3f ms, p99 %.3f ms\n",
              percentile(end_to_end_ms, 0.5), percentile(end_to_end_ms, 0.99));
  // The verdict looks at the native side alone. A missed target is printed and the exit code stays
  // 0.
  const bool met = percentile(native_ms, 0.99) < 1.0;
  std::printf("  target p99 < 1 ms on the native side: %s\n", met ? "met" : "NOT met");
  return 0;
}
