// The Bluetooth LE central as this module needs it: adapters, scanning, peripherals with
// their advertisement data, connection, service discovery, characteristics, reads,
// writes with response, subscriptions and a per-peripheral stream of notifications.
// The real backend lives in src/platform/bluez; tests use an in-memory fake.
//
// Every call that may wait takes a BleCall: its own time limit (none = the backend's
// ordinary bound) and a cancel token. A cancelled call gives up its pending work and
// answers BleErrorKind::Cancelled; a call past its limit answers BleErrorKind::TimedOut.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_motion/protocol.h"
#include "bluetooth_motion/timings.h"
#include "wexel/json.h"
#include "wexel/result.h"
#include "wexel/runtime.h"

namespace orvik_lib::bluetooth_motion {

enum class BleErrorKind {
  Failed,     // the operation failed; the text says why
  TimedOut,   // the operation's own time limit passed
  NotFound,   // the peripheral (or characteristic) is no longer known
  Cancelled,  // the caller abandoned the operation
};

struct BleError {
  BleErrorKind kind = BleErrorKind::Failed;
  std::string text;  // display text, as the backend words it
};

template <class T>
using BleResult = wexel::Result<T, BleError>;
using BleStatus = wexel::Result<void, BleError>;

inline wexel::Err<BleError> ble_error(BleErrorKind kind, std::string text) {
  return wexel::Err<BleError>{BleError{kind, std::move(text)}};
}

struct BleCall {
  std::optional<wexel::Clock::duration> limit;
  wexel::CancelToken cancel;
};

// One characteristic as discovered: kept by a link and handed back for every operation.
struct Characteristic {
  Uuid uuid;
  Uuid service_uuid;
  std::uint8_t properties = 0;  // GATT property bits (kPropertyNotify, ...)
  std::string handle;           // the backend's own reference to it
};

struct AdvertisementProperties {
  std::optional<std::string> local_name;
  std::vector<Uuid> services;
  std::map<std::uint16_t, wexel::Bytes> manufacturer_data;
  std::optional<std::int16_t> rssi;
};

struct Notification {
  Uuid characteristic;
  wexel::Bytes value;
  wexel::Clock::time_point received{};  // when the backend received it
};

class NotificationStream {
 public:
  enum class Outcome { Item, Silence, Ended };
  virtual ~NotificationStream() = default;
  // Waits up to `wait` for the next notification; Silence when none came in time,
  // Ended once the stream can deliver nothing more.
  virtual Outcome next(wexel::Clock::duration wait, Notification& out) = 0;
  // Why the stream ended, as the backend words it (for instance that the device went
  // away); meaningful once next() answered Ended.
  virtual std::string ended_because() const = 0;
};

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  virtual Uuid id() const = 0;
  // Advertisement properties; nothing when the backend knows none for it.
  virtual BleResult<std::optional<AdvertisementProperties>> properties(const BleCall& call) = 0;
  virtual BleResult<bool> is_connected(const BleCall& call) = 0;
  virtual BleStatus connect(const BleCall& call) = 0;
  virtual BleStatus discover_services(const BleCall& call) = 0;
  virtual BleStatus disconnect(const BleCall& call) = 0;
  // The discovered characteristics of all services, in a stable order.
  virtual std::vector<Characteristic> characteristics() = 0;
  virtual BleResult<wexel::Bytes> read(const Characteristic& c, const BleCall& call) = 0;
  // Write with response.
  virtual BleStatus write(const Characteristic& c, const wexel::Bytes& value,
                          const BleCall& call) = 0;
  // Notifications of one characteristic on or off. Only values that the sensor notifies
  // reach the stream; values read with read() never do.
  virtual BleStatus subscribe(const Characteristic& c, const BleCall& call) = 0;
  virtual BleStatus unsubscribe(const Characteristic& c, const BleCall& call) = 0;
  virtual BleResult<std::shared_ptr<NotificationStream>> notifications() = 0;
};

class BleAdapter {
 public:
  virtual ~BleAdapter() = default;
  virtual BleStatus start_scan(const std::vector<Uuid>& service_filter, const BleCall& call) = 0;
  virtual BleStatus stop_scan(const BleCall& call) = 0;
  // The peripherals the adapter knows.
  virtual BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(
      const BleCall& call) = 0;
};

// The library's entry point: every call creates a fresh manager and lists its adapters.
class BleBackend {
 public:
  virtual ~BleBackend() = default;
  virtual BleResult<std::vector<std::shared_ptr<BleAdapter>>> list_adapters(
      const BleCall& call) = 0;
};

// What the sensor operations run with.
struct BleSetup {
  std::shared_ptr<BleBackend> backend;
  BleTimings timings;
};

}  // namespace orvik_lib::bluetooth_motion
