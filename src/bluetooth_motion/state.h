// Managed state of the Bluetooth LE wrist sensors: one shared registry behind a
// first-come-first-served lock. Hold the lock only for short look-ups and updates,
// never across a sensor operation, a pause or an emit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "bluetooth_motion/central.h"
#include "wexel/runtime.h"

namespace orvik_lib::bluetooth_motion {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

// One linked sensor.
struct BluetoothMotionConnection {
  std::string id;
  std::string name;
  std::string short_id;
  std::shared_ptr<BlePeripheral> peripheral;
  StopFlag stop;  // ends the link's listener; also set once the listener has ended
  Characteristic motion_characteristic;
  Characteristic selection_characteristic;
  std::optional<Characteristic> status_characteristic;
  std::optional<Characteristic> battery_characteristic;
  std::optional<std::uint8_t> battery_percent;
  std::optional<std::uint16_t> battery_millivolts;
  std::optional<bool> charging;
  std::optional<bool> external_power;
  std::optional<std::int16_t> rssi;
  bool selected = false;
};

struct BluetoothMotionInner {
  std::vector<std::string> selected_ids;
  std::shared_ptr<BleAdapter> adapter;
  std::unordered_map<std::string, BluetoothMotionConnection> sensors;
  StopFlag session_stop;
};

// The registry: BluetoothMotionInner guarded by a FIFO lock.
class BluetoothMotionRegistry {
 public:
  class Locked {
   public:
    Locked(wexel::AsyncMutex::Guard guard, BluetoothMotionInner* inner)
        : guard_(std::move(guard)), inner_(inner) {}
    BluetoothMotionInner* operator->() const { return inner_; }
    BluetoothMotionInner& operator*() const { return *inner_; }
    void unlock() { guard_.unlock(); }

   private:
    wexel::AsyncMutex::Guard guard_;
    BluetoothMotionInner* inner_;
  };

  Locked lock() { return Locked(mutex_.lock(), &inner_); }
  std::optional<Locked> try_lock() {
    auto guard = mutex_.try_lock();
    if (!guard) return std::nullopt;
    return Locked(std::move(*guard), &inner_);
  }

 private:
  wexel::AsyncMutex mutex_;
  BluetoothMotionInner inner_;
};

using SharedRegistry = std::shared_ptr<BluetoothMotionRegistry>;

// Waits for the lock in arrival order unless `cancel` fires first (then nothing). The wait
// itself runs on the runtime's blocking pool, which hands the lock back once it is gone.
std::optional<BluetoothMotionRegistry::Locked> lock_unless_cancelled(
    const SharedRegistry& registry, wexel::Runtime& runtime, const wexel::CancelToken& cancel);

struct BluetoothMotionState {
  SharedRegistry registry = std::make_shared<BluetoothMotionRegistry>();
};

}  // namespace orvik_lib::bluetooth_motion
