// One private connection to BlueZ: its own GLib main context, run on a runtime thread,
// receives BlueZ's signals into an object cache; method calls block the calling task
// with a time limit and a cancellable.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_motion/central.h"
#include "bluetooth_motion/notification_queue.h"
#include "platform/bluez/bluez_objects.h"

namespace orvik_lib::platform::bluez {

using bluetooth_motion::BleCall;
using bluetooth_motion::BleError;
using bluetooth_motion::BleErrorKind;
template <class T>
using BleResult = bluetooth_motion::BleResult<T>;
using bluetooth_motion::BleStatus;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A failed D-Bus call: the error as the sensor code sees it, and the D-Bus error name.
struct CallFailure {
  BleError error;
  std::string name;
};

using bluetooth_motion::NotificationQueue;

struct ObjectCache;

// One acquired notify socket. Its GLib source and the bus share it; the descriptor is
// closed once both have let go, so never under a dispatch that is running.
struct NotifySocket {
  int fd = -1;
  std::shared_ptr<ObjectCache> cache;
  std::string device_path;
  bluetooth_motion::Uuid uuid;
  NotifySocket() = default;
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  ~NotifySocket();
};

struct NotifyWatch {
  GSource* source = nullptr;
  std::shared_ptr<NotifySocket> socket;
};

struct ObjectCache {
  std::mutex m;
  std::condition_variable changed;
  std::map<std::string, ObjectEntry> objects;
  std::map<std::string, std::vector<std::weak_ptr<NotificationQueue>>> streams;  // by device
  bool closed = false;
};

class Bus {
 public:
  // Connects to `address` (empty: the system bus), subscribes to `service`'s signals and
  // reads its object tree.
  static wexel::Result<std::shared_ptr<Bus>, BleError> open(wexel::Runtime& runtime,
                                                            const std::string& address,
                                                            const std::string& service,
                                                            const BleCall& call);
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Calls a method of `service`; `params` may be floating.
  wexel::Result<VariantPtr, CallFailure> call(const std::string& path, const char* interface,
                                              const char* method, GVariant* params,
                                              const GVariantType* reply_type, const BleCall& call);

  // AcquireNotify on the characteristic at `path`: the socket on which BlueZ then sends
  // each of its notifications as one packet.
  wexel::Result<int, CallFailure> acquire_notify(const std::string& path, const BleCall& call);
  // Hands every packet that arrives on `fd` (taken over) to the notification streams of
  // the characteristic's device, until BlueZ closes its end or release_notify is called.
  void watch_notify(const std::string& path, const bluetooth_motion::Uuid& uuid, int fd);
  // Whether notifications of `path` are acquired and still arriving.
  bool holds_notify(const std::string& path);
  // Closes the socket of `path`, which tells BlueZ to stop; false when none was held.
  bool release_notify(const std::string& path);

  const std::shared_ptr<ObjectCache>& cache() const { return cache_; }
  // Operations on one characteristic run one at a time (BlueZ answers InProgress otherwise).
  std::shared_ptr<std::mutex> characteristic_lock(const std::string& path);

 private:
  Bus() = default;
  std::string service_;
  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint object_manager_subscription_ = 0;
  guint properties_subscription_ = 0;
  gulong closed_handler_ = 0;
  std::shared_ptr<ObjectCache> cache_ = std::make_shared<ObjectCache>();
  std::mutex locks_m_;
  std::map<std::string, std::shared_ptr<std::mutex>> characteristic_locks_;
  std::mutex notify_m_;
  std::map<std::string, NotifyWatch> notify_sources_;  // by characteristic path
};

// The error of a failed GLib call (consumes `error`).
CallFailure failure_of(GError* error);

}  // namespace orvik_lib::platform::bluez
