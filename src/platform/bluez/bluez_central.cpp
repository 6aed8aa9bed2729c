/*
 * Puts the Bluetooth LE backend, adapter and peripheral interfaces on top of BlueZ's D-Bus
 * objects. The backend opens a Bus and lists its adapters, an adapter lists the devices that
 * belong to it, and a peripheral connects, waits for services and works on characteristics;
 * adapters and peripherals share the Bus by shared_ptr. State is read from the object cache under
 * its mutex, while actions go out as blocking D-Bus calls. characteristics() returns what the
 * cache holds at that moment, so discover_services() should succeed first, and the handles it
 * yields are the object paths that read, write and subscribe need.
 */
#include "platform/bluez/bluez_central.h"

#include <algorithm>

#include "platform/bluez/bluez_bus.h"
#include "platform/bluez/bluez_texts.h"

namespace orvik_lib::platform::bluez {

namespace {

using bluetooth_motion::AdvertisementProperties;
using bluetooth_motion::BleAdapter;
using bluetooth_motion::BleBackend;
using bluetooth_motion::BlePeripheral;
using bluetooth_motion::Characteristic;
using bluetooth_motion::NotificationStream;
using bluetooth_motion::Uuid;

wexel::Err<BleError> error_of(const CallFailure& f) { return wexel::Err<BleError>{f.error}; }

// The answer when a peripheral's path has no device entry in the cache. A peripheral holds only
// the path and looks the entry up on each use, so this can start to happen after BlueZ drops the
// device.
wexel::Err<BleError> device_gone() {
  return wexel::Err<BleError>{BleError{BleErrorKind::NotFound, texts::kDeviceGone}};
}

class BluezPeripheral : public BlePeripheral {
 public:
  BluezPeripheral(std::shared_ptr<Bus> bus, std::string path, Uuid id)
      : bus_(std::move(bus)), path_(std::move(path)), id_(id) {}

  Uuid id() const override { return id_; }

  BleResult<std::optional<AdvertisementProperties>> properties(const BleCall&) override {
    auto& cache = *bus_->cache();
    std::lock_guard lock(cache.m);
    auto it = cache.objects.find(path_);
    if (it == cache.objects.end() || !it->second.device) return device_gone();
    const DeviceInfo& d = *it->second.device;
    AdvertisementProperties p;
    p.local_name = d.name;
    for (const auto& text : d.uuids) {
      if (auto u = bluetooth_motion::parse_uuid(text).uuid) p.services.push_back(*u);
    }
    p.manufacturer_data = d.manufacturer_data;
    // The last reading stands in once BlueZ has invalidated the current one: after an RSSI of -60
    // is withdrawn, rssi is empty and -60 from last_rssi is still reported.
    p.rssi = d.rssi ? d.rssi : d.last_rssi;
    return std::optional<AdvertisementProperties>(std::move(p));
  }

  BleResult<bool> is_connected(const BleCall&) override {
    auto& cache = *bus_->cache();
    std::lock_guard lock(cache.m);
    auto it = cache.objects.find(path_);
    if (it == cache.objects.end() || !it->second.device) return device_gone();
    return it->second.device->connected;
  }

  BleStatus connect(const BleCall& call) override {
    auto r = bus_->call(path_, kDeviceInterface, "Connect", nullptr, nullptr, call);
    // A device that is already connected counts as success, so calling connect twice does no harm.
    if (r || r.error().name == "org.bluez.Error.AlreadyConnected") return {};
    return error_of(r.error());
  }

  // BlueZ resolves the services by itself once connected; ServicesResolved marks the end.
  BleStatus discover_services(const BleCall& call) override {
    auto cache = bus_->cache();
    // The callback shares ownership of the cache, so it may outlive this call. It locks cache->m
    // itself, which is why it is registered before that mutex is taken below; notifying under the
    // lock also means the wake-up cannot fall between the cancelled() check and the wait.
    call.cancel.on_cancel([cache] {
      std::lock_guard lock(cache->m);
      cache->changed.notify_all();
    });
    // One deadline is fixed up front, so wake-ups for other objects' changes don't extend the
    // limit. time_point::max() stands for no limit and leads to a plain wait rather than a timed
    // one.
    const auto deadline =
        call.limit ? wexel::Clock::now() + *call.limit : wexel::Clock::time_point::max();
    std::unique_lock lock(cache->m);
    for (;;) {
      // Looked up again on every pass, because the wait releases the mutex and the entry may be
      // erased meanwhile. Resolved services are tested before closing and cancellation, so a
      // result that is already there wins over both.
      auto it = cache->objects.find(path_);
      if (it == cache->objects.end() || !it->second.device) return device_gone();
      if (it->second.device->services_resolved) return {};
      if (cache->closed) {
        return wexel::Err<BleError>{BleError{BleErrorKind::Failed, texts::kBusClosed}};
      }
      if (call.cancel.cancelled()) {
        return wexel::Err<BleError>{BleError{BleErrorKind::Cancelled, texts::kCancelled}};
      }
      if (deadline == wexel::Clock::time_point::max()) {
        cache->changed.wait(lock);
      } else if (cache->changed.wait_until(lock, deadline) == std::cv_status::timeout &&
                 wexel::Clock::now() >= deadline) {
        // The mutex was free during the wait, so the old iterator can't be reused. This last look
        // lets services that were resolved right at the deadline count as success instead of a
        // timeout.
        it = cache->objects.find(path_);
        if (it != cache->objects.end() && it->second.device &&
            it->second.device->services_resolved) {
          return {};
        }
        return wexel::Err<BleError>{BleError{BleErrorKind::TimedOut, texts::kTimedOut}};
      }
    }
  }

  BleStatus disconnect(const BleCall& call) override {
    auto r = bus_->call(path_, kDeviceInterface, "Disconnect", nullptr, nullptr, call);
    if (r) return {};
    return error_of(r.error());
  }

  std::vector<Characteristic> characteristics() override {
    auto& cache = *bus_->cache();
    std::lock_guard lock(cache.m);
    std::vector<Characteristic> out;
    // The map is sorted by path, so everything below the device lies in one run that starts at
    // this prefix. The trailing slash limits the run to real children such as path_ +
    // "/service0010/char0011" and leaves out the device itself.
    const std::string prefix = path_ + "/";
    for (auto it = cache.objects.lower_bound(prefix);
         it != cache.objects.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      if (!it->second.characteristic) continue;
      const CharacteristicInfo& info = *it->second.characteristic;
      auto uuid = bluetooth_motion::parse_uuid(info.uuid).uuid;
      // A characteristic whose UUID doesn't parse is left out, while one whose service is unknown
      // is still listed, with service_uuid left at its default.
      if (!uuid) continue;
      Characteristic c;
      c.uuid = *uuid;
      if (auto service = cache.objects.find(info.service);
          service != cache.objects.end() && service->second.service_uuid) {
        if (auto s = bluetooth_motion::parse_uuid(*service->second.service_uuid).uuid) {
          c.service_uuid = *s;
        }
      }
      c.properties = info.properties;
      c.handle = it->first;
      out.push_back(std::move(c));
    }
    return out;
  }

  BleResult<wexel::Bytes> read(const Characteristic& c, const BleCall& call) override {
    // Declared before the guard, so the shared mutex is released only after it has been unlocked.
    // The lock is held across the whole D-Bus call and makes reads, writes and subscription
    // changes on this characteristic take turns.
    auto lock_of_characteristic = bus_->characteristic_lock(c.handle);
    std::lock_guard lock(*lock_of_characteristic);
    auto r = bus_->call(
        c.handle, kCharacteristicInterface, "ReadValue",
        g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        G_VARIANT_TYPE("(ay)"), call);
    if (!r) return error_of(r.error());
    // The reply is a tuple holding one byte array. The child is a reference of its own and `data`
    // points into it, so the bytes are copied before the unref; an empty value may come with a
    // null pointer and gives empty Bytes.
    GVariant* bytes = g_variant_get_child_value(r->get(), 0);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    wexel::Bytes out;
    if (data != nullptr) out.assign(data, data + n);
    g_variant_unref(bytes);
    return out;
  }

  BleStatus write(const Characteristic& c, const wexel::Bytes& value,
                  const BleCall& call) override {
    auto lock_of_characteristic = bus_->characteristic_lock(c.handle);
    std::lock_guard lock(*lock_of_characteristic);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // "request" asks for a write with response, so success means the peripheral has acknowledged
    // the value.
    g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("request"));
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
    auto r = bus_->call(c.handle, kCharacteristicInterface, "WriteValue",
                        g_variant_new("(@ay@a{sv})", bytes, g_variant_builder_end(&options)),
                        nullptr, call);
    if (r) return {};
    return error_of(r.error());
  }

  // Notifications are acquired (AcquireNotify) rather than started: BlueZ then sends them
  // on a socket of their own, while the Value it signals also changes on every read.
  BleStatus subscribe(const Characteristic& c, const BleCall& call) override {
    auto lock_of_characteristic = bus_->characteristic_lock(c.handle);
    std::lock_guard lock(*lock_of_characteristic);
    // Checked under the characteristic's lock, so two concurrent subscribes can't both acquire a
    // socket.
    if (bus_->holds_notify(c.handle)) return {};  // a subscription this client holds stands
    auto fd = bus_->acquire_notify(c.handle, call);
    if (!fd) return error_of(fd.error());
    // Ownership of the descriptor passes to the bus here; it must not be closed or used in this
    // method afterwards.
    bus_->watch_notify(c.handle, c.uuid, *fd);
    return {};
  }

  BleStatus unsubscribe(const Characteristic& c, const BleCall&) override {
    auto lock_of_characteristic = bus_->characteristic_lock(c.handle);
    std::lock_guard lock(*lock_of_characteristic);
    // No D-Bus call is made: closing the socket is what ends the notifications, so the time limit
    // and cancellable have no part in it.
    if (bus_->release_notify(c.handle)) return {};
    return wexel::Err<BleError>{BleError{BleErrorKind::Failed, texts::kNoNotifySession}};
  }

  BleResult<std::shared_ptr<NotificationStream>> notifications() override {
    auto& cache = *bus_->cache();
    std::lock_guard lock(cache.m);
    auto it = cache.objects.find(path_);
    if (cache.closed || it == cache.objects.end() || !it->second.device) return device_gone();
    auto queue = std::make_shared<NotificationQueue>();
    // The cache keeps only a weak reference, so the stream lives as long as the caller holds it.
    // Each call adds a separate queue under the device path, which carries the notifications of
    // all its subscribed characteristics.
    cache.streams[path_].push_back(queue);
    return std::shared_ptr<NotificationStream>(queue);
  }

 private:
  std::shared_ptr<Bus> bus_;
  std::string path_;
  Uuid id_;
};

class BluezAdapter : public BleAdapter {
 public:
  BluezAdapter(std::shared_ptr<Bus> bus, std::string path)
      : bus_(std::move(bus)), path_(std::move(path)) {}

  // BlueZ keeps one discovery session per client: the first scan starts it, the last stop
  // ends it.
  BleStatus start_scan(const std::vector<Uuid>& service_filter, const BleCall& call) override {
    // Held across the D-Bus calls, so a second scan waits until the first has really started or
    // failed. Two starts and two stops take scans_ through 1, 2, 1, 0, and only the first start
    // and the last stop reach BlueZ.
    std::lock_guard lock(scan_m_);
    if (scans_ == 0) {
      if (!service_filter.empty()) {
        GVariantBuilder uuids;
        g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
        for (const auto& u : service_filter) {
          g_variant_builder_add(&uuids, "s", u.to_string().c_str());
        }
        GVariantBuilder filter;
        g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&filter, "{sv}", "UUIDs", g_variant_builder_end(&uuids));
        auto f =
            bus_->call(path_, kAdapterInterface, "SetDiscoveryFilter",
                       g_variant_new("(@a{sv})", g_variant_builder_end(&filter)), nullptr, call);
        if (!f) return error_of(f.error());
      }
      auto r = bus_->call(path_, kAdapterInterface, "StartDiscovery", nullptr, nullptr, call);
      // InProgress means discovery is already running, which is good enough. On other errors
      // scans_ stays 0, so the next start tries again.
      if (!r && r.error().name != "org.bluez.Error.InProgress") return error_of(r.error());
    }
    ++scans_;
    return {};
  }

  BleStatus stop_scan(const BleCall& call) override {
    std::lock_guard lock(scan_m_);
    if (scans_ > 0) --scans_;
    if (scans_ > 0) return {};
    auto r = bus_->call(path_, kAdapterInterface, "StopDiscovery", nullptr, nullptr, call);
    if (r) return {};
    return error_of(r.error());
  }

  BleResult<std::vector<std::shared_ptr<BlePeripheral>>> peripherals(const BleCall&) override {
    auto& cache = *bus_->cache();
    std::lock_guard lock(cache.m);
    std::vector<std::shared_ptr<BlePeripheral>> out;
    for (const auto& [path, entry] : cache.objects) {
      // The cache covers every adapter of the service, so devices of the others are skipped here.
      if (!entry.device || entry.device->adapter != path_) continue;
      // When BlueZ gave no address, it is recovered from the object path. A device with no usable
      // address is left out, since its id is built from it.
      auto address = entry.device->address ? entry.device->address : address_of_path(path);
      auto id = address ? uuid_of_address(*address) : std::nullopt;
      if (!id) continue;
      out.push_back(std::make_shared<BluezPeripheral>(bus_, path, *id));
    }
    return out;
  }

 private:
  std::shared_ptr<Bus> bus_;
  std::string path_;
  std::mutex scan_m_;
  int scans_ = 0;
};

class BluezBackend : public BleBackend {
 public:
  BluezBackend(wexel::Runtime& runtime, BluezOptions options)
      : runtime_(runtime), options_(std::move(options)) {}

  BleResult<std::vector<std::shared_ptr<BleAdapter>>> list_adapters(const BleCall& call) override {
    // The backend doesn't keep the Bus; the adapters made below do. `bus` is declared before the
    // lock, so the mutex is unlocked before the connection can go away, even when no adapter was
    // found.
    auto bus = Bus::open(runtime_, options_.bus_address, options_.service, call);
    if (!bus) return wexel::Err<BleError>{bus.error()};
    std::vector<std::shared_ptr<BleAdapter>> adapters;
    auto& cache = *(*bus)->cache();
    std::lock_guard lock(cache.m);
    for (const auto& [path, entry] : cache.objects) {
      if (entry.adapter) adapters.push_back(std::make_shared<BluezAdapter>(*bus, path));
    }
    return adapters;
  }

 private:
  // Held by reference, so the runtime must outlive the backend.
  wexel::Runtime& runtime_;
  BluezOptions options_;
};

}  // namespace

// Only stores its arguments; connection errors show up in list_adapters().
std::shared_ptr<bluetooth_motion::BleBackend> make_bluez_backend(wexel::Runtime& runtime,
                                                                 BluezOptions options) {
  return std::make_shared<BluezBackend>(runtime, std::move(options));
}

}  // namespace orvik_lib::platform::bluez
