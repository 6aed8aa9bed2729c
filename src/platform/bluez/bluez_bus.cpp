/*
 * Connects to a D-Bus message bus and mirrors the objects of one service in a shared cache, while
 * notification packets arrive over sockets taken from BlueZ. Bus::open starts a thread running a
 * private main context, on which signals, the first object listing and the sockets are handled;
 * method calls block the calling thread instead. The callbacks change the cache under its mutex
 * and wake its waiters. A notify socket goes from acquire_notify to watch_notify, and its packets
 * then reach the queues registered for the device, which end when the device, its adapter or the
 * bus goes away.
 */
#include "platform/bluez/bluez_bus.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/bluez/bluez_texts.h"
#include "wexel/text.h"

namespace orvik_lib::platform::bluez {

namespace {

using bluetooth_motion::Notification;

struct CancellableUnref {
  void operator()(GCancellable* c) const { g_object_unref(c); }
};
using CancellablePtr = std::shared_ptr<GCancellable>;

// A cancellable that fires when the call's token does.
CancellablePtr cancellable_for(const BleCall& call) {
  CancellablePtr c(g_cancellable_new(), CancellableUnref{});
  // The callback holds its own reference, so a token that fires after the D-Bus call has returned
  // still finds a live object.
  call.cancel.on_cancel([c] { g_cancellable_cancel(c.get()); });
  return c;
}

// One object's interfaces with their properties (a{sa{sv}}) into its cache entry; an object
// left with none is dropped.
void apply_interfaces(ObjectCache& cache, const gchar* path, GVariant* interfaces) {
  // The lookup creates an entry for any path, even one whose interfaces leave nothing in it; the
  // check at the end removes such an entry again. The caller holds cache.m.
  ObjectEntry& entry = cache.objects[path];
  GVariantIter iter;
  g_variant_iter_init(&iter, interfaces);
  const gchar* iface = nullptr;
  GVariant* props = nullptr;
  // "&s" lends the name from the container, while "@a{sv}" hands over a new reference that must be
  // released in each round.
  while (g_variant_iter_next(&iter, "{&s@a{sv}}", &iface, &props)) {
    apply_properties(entry, iface, props);
    g_variant_unref(props);
  }
  if (entry.empty()) cache.objects.erase(path);
}

void apply_managed_objects(ObjectCache& cache, GVariant* objects) {
  // a{oa{sa{sv}}}
  GVariantIter objects_iter;
  // Merges into the cache without clearing it first, so what earlier signals brought in stays.
  g_variant_iter_init(&objects_iter, objects);
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  while (g_variant_iter_next(&objects_iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    apply_interfaces(cache, path, interfaces);
    g_variant_unref(interfaces);
  }
}

// Queues are held weakly: a reader that dropped its queue is passed over, and the others get the
// reason their stream ended.
void end_stream_list_locked(std::vector<std::weak_ptr<NotificationQueue>>& queues,
                            const char* reason) {
  for (auto& weak : queues) {
    if (auto q = weak.lock()) q->end(reason);
  }
}

void end_streams_locked(ObjectCache& cache, const std::string& device_path, const char* reason) {
  auto it = cache.streams.find(device_path);
  if (it == cache.streams.end()) return;
  end_stream_list_locked(it->second, reason);
  cache.streams.erase(it);
}

// Ends the streams of every device under an adapter that went away.
void end_adapter_streams_locked(ObjectCache& cache, const std::string& adapter_path) {
  // The trailing slash keeps ".../hci1" from matching devices under ".../hci10". As the map is
  // sorted, all paths with this prefix stand together from lower_bound on, and the loop can stop
  // at the first other one.
  const std::string prefix = adapter_path + "/";
  for (auto it = cache.streams.lower_bound(prefix);
       it != cache.streams.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    end_stream_list_locked(it->second, texts::kAdapterGone);
    it = cache.streams.erase(it);
  }
}

void end_all_streams_locked(ObjectCache& cache) {
  for (auto& [device, queues] : cache.streams) end_stream_list_locked(queues, texts::kBusClosed);
  cache.streams.clear();
}

// Gives each live queue of the device its own copy of the item and drops expired queues on the
// way. Without registered streams the packet is discarded. The caller holds cache.m.
void deliver_locked(ObjectCache& cache, const std::string& device_path,
                    const bluetooth_motion::Uuid& uuid, wexel::Bytes bytes,
                    wexel::Clock::time_point received) {
  auto streams = cache.streams.find(device_path);
  if (streams == cache.streams.end()) return;
  Notification item{uuid, std::move(bytes), received};
  auto& queues = streams->second;
  for (auto it = queues.begin(); it != queues.end();) {
    if (auto q = it->lock()) {
      q->push(item);
      ++it;
    } else {
      it = queues.erase(it);
    }
  }
}

// Each GLib registration owns a heap-allocated shared_ptr, so the socket outlives the callback
// even if the map has let go of it.
void free_notify_socket(gpointer data) { delete static_cast<std::shared_ptr<NotifySocket>*>(data); }

// A notification of BlueZ fits in one ATT packet (at most 512 value bytes).
constexpr std::size_t kNotifyPacketMax = 1024;

gboolean on_notify_socket(gint fd, GIOCondition condition, gpointer data) {
  auto& socket = **static_cast<std::shared_ptr<NotifySocket>*>(data);
  // Input is looked at before a hang-up, so packets still queued when BlueZ closes its end are
  // delivered, one per dispatch, before the source is removed.
  if ((condition & G_IO_IN) != 0) {
    std::uint8_t packet[kNotifyPacketMax];
    const ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n > 0) {
      // Taken before the lock, so waiting for the cache does not shift the arrival time.
      const auto received = wexel::Clock::now();
      std::lock_guard lock(socket.cache->m);
      deliver_locked(*socket.cache, socket.device_path, socket.uuid,
                     wexel::Bytes(packet, packet + n), received);
      return G_SOURCE_CONTINUE;
    }
    // These errors mean only that nothing could be read this time, so the source stays.
    const bool retry = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    // Nothing read without a hang-up: an empty packet, which no decoder accepts.
    if (retry || (n == 0 && (condition & G_IO_HUP) == 0)) return G_SOURCE_CONTINUE;
    // Removal destroys the source but leaves the descriptor open while the map holds the socket;
    // holds_notify finds the destroyed source and drops the entry.
    return G_SOURCE_REMOVE;
  }
  // BlueZ closed its end (the device disconnected or went away).
  return (condition & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) != 0 ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

// Serves both subscriptions and tells the signals apart by name. The type check comes before each
// unpacking because g_variant_get requires the format to match.
void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* signal,
               GVariant* params, gpointer user_data) {
  ObjectCache& cache = **static_cast<std::shared_ptr<ObjectCache>*>(user_data);
  std::lock_guard lock(cache.m);
  if (std::strcmp(signal, "InterfacesAdded") == 0 &&
      g_variant_is_of_type(params, G_VARIANT_TYPE("(oa{sa{sv}})"))) {
    const gchar* object = nullptr;
    GVariant* interfaces = nullptr;
    g_variant_get(params, "(&o@a{sa{sv}})", &object, &interfaces);
    apply_interfaces(cache, object, interfaces);
    g_variant_unref(interfaces);
  } else if (std::strcmp(signal, "InterfacesRemoved") == 0 &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(oas)"))) {
    const gchar* object = nullptr;
    GVariant* interfaces = nullptr;
    g_variant_get(params, "(&o@as)", &object, &interfaces);
    auto it = cache.objects.find(object);
    if (it != cache.objects.end()) {
      // Remembered before the removal, so streams end only when this signal took the device or
      // adapter interface away, not when another interface of the object went.
      const bool had_device = it->second.device.has_value();
      const bool had_adapter = it->second.adapter;
      remove_interfaces(it->second, interfaces);
      if (had_device && !it->second.device) end_streams_locked(cache, object, texts::kDeviceGone);
      if (had_adapter && !it->second.adapter) end_adapter_streams_locked(cache, object);
      if (it->second.empty()) cache.objects.erase(it);
    }
    g_variant_unref(interfaces);
  } else if (std::strcmp(signal, "PropertiesChanged") == 0 &&
             g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) {
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    GVariant* invalidated = nullptr;
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, &invalidated);
    // A characteristic's Value changes on every read as well, so notifications come only
    // through the acquired notify sockets, never from here.
    auto it = cache.objects.find(path);
    // Changes to an object that is not in the cache are ignored and do not create an entry for it.
    if (it != cache.objects.end()) {
      apply_properties(it->second, iface, changed);
      invalidate_properties(it->second, iface, invalidated);
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
  }
  // Waiters are woken by every signal, whatever it changed, so they have to test their own
  // condition again.
  cache.changed.notify_all();
}

// The closed flag and the ended streams become visible together under the lock, so a waiter woken
// here sees both.
void on_closed(GDBusConnection*, gboolean, GError*, gpointer user_data) {
  ObjectCache& cache = **static_cast<std::shared_ptr<ObjectCache>*>(user_data);
  std::lock_guard lock(cache.m);
  cache.closed = true;
  end_all_streams_locked(cache);
  cache.changed.notify_all();
}

void free_cache_ref(gpointer data) { delete static_cast<std::shared_ptr<ObjectCache>*>(data); }
// The same release in the signature that signal closures ask for.
void free_cache_ref_closure(gpointer data, GClosure*) { free_cache_ref(data); }

// The first GetManagedObjects runs on the connection's own context, so that its answer
// and the signals around it are applied in the order they arrived.
struct InitialRead {
  // Guards done and failure; the other fields are set before the read is handed to the loop
  // thread.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<CallFailure> failure;
  std::shared_ptr<ObjectCache> cache;
  GDBusConnection* connection = nullptr;
  std::string service;
  CancellablePtr cancellable;
};

void on_managed_objects(GObject* source, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<InitialRead>*>(data);
  InitialRead& read = **holder;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  {
    // The cache is filled before done is set, so when open() wakes up it can hand out a bus whose
    // listing is complete. The two locks are taken one after the other, never nested.
    std::lock_guard cache_lock(read.cache->m);
    if (reply != nullptr) {
      GVariant* objects = g_variant_get_child_value(reply, 0);
      apply_managed_objects(*read.cache, objects);
      g_variant_unref(objects);
      g_variant_unref(reply);
    }
    read.cache->changed.notify_all();
  }
  {
    std::lock_guard lock(read.m);
    // failure_of also frees the error.
    if (reply == nullptr) read.failure = failure_of(error);
    read.done = true;
  }
  read.cv.notify_all();
  // The holder is released last: it keeps the mutex and the condition variable alive if the
  // waiting thread has already left.
  delete holder;
}

// Runs once on the loop thread and passes the holder on to on_managed_objects, which deletes it on
// success and failure alike.
gboolean start_managed_objects(gpointer data) {
  auto* holder = static_cast<std::shared_ptr<InitialRead>*>(data);
  InitialRead& read = **holder;
  g_dbus_connection_call(read.connection, read.service.c_str(), "/",
                         "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                         G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NONE, -1,
                         read.cancellable.get(), on_managed_objects, holder);
  return G_SOURCE_REMOVE;
}

}  // namespace

// The descriptor closes when the last share goes, whether that is the map's or the source's, so
// neither can be left with a closed number that has been reused.
NotifySocket::~NotifySocket() {
  if (fd >= 0) ::close(fd);
}

namespace {

bool name_is_one_of(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The user's words for a failure: what happened and what to do.
const char* display_text(GError* error, const CallFailure& f) {
  // Expects kind and name to be filled in already. The first match wins: an UnknownObject reply,
  // for example, already has the kind NotFound and so reads as a device that is gone.
  if (f.error.kind == BleErrorKind::Cancelled) return texts::kCancelled;
  if (f.error.kind == BleErrorKind::TimedOut ||
      name_is_one_of(f.name,
                     {"org.freedesktop.DBus.Error.Timeout", "org.freedesktop.DBus.Error.TimedOut",
                      "org.freedesktop.DBus.Error.NoReply"})) {
    return texts::kTimedOut;
  }
  if (f.error.kind == BleErrorKind::NotFound) return texts::kDeviceGone;
  if (name_is_one_of(f.name, {"org.freedesktop.DBus.Error.ServiceUnknown",
                              "org.freedesktop.DBus.Error.NameHasNoOwner",
                              "org.freedesktop.DBus.Error.Spawn.ServiceNotFound"}) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED)) {
    return texts::kServiceNotRunning;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)) {
    return texts::kBusClosed;
  }
  if (name_is_one_of(f.name,
                     {"org.freedesktop.DBus.Error.AccessDenied", "org.bluez.Error.NotAuthorized",
                      "org.bluez.Error.NotPermitted", "org.bluez.Error.AuthenticationFailed",
                      "org.bluez.Error.AuthenticationRejected"})) {
    return texts::kNotAllowed;
  }
  if (f.name == "org.bluez.Error.NotReady") return texts::kPoweredOff;
  if (name_is_one_of(f.name, {"org.bluez.Error.InProgress", "org.bluez.Error.Busy"})) {
    return texts::kBusy;
  }
  return texts::kFailed;
}

}  // namespace

// Takes ownership of the error and frees it. Kind and name are settled first because display_text
// chooses by them, and the text is chosen before the error is freed because some cases look at its
// GLib code.
CallFailure failure_of(GError* error) {
  CallFailure f;
  if (error == nullptr) {
    f.error = BleError{BleErrorKind::Failed, texts::kNoReply};
    return f;
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    f.error.kind = BleErrorKind::Cancelled;
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    f.error.kind = BleErrorKind::TimedOut;
  }
  if (g_dbus_error_is_remote_error(error)) {
    // The name has to be read before the strip, which removes the prefix carrying it from the
    // message.
    gchar* name = g_dbus_error_get_remote_error(error);
    f.name = name != nullptr ? name : "";
    g_free(name);
    g_dbus_error_strip_remote_error(error);
  }
  if (f.name == "org.freedesktop.DBus.Error.UnknownObject" ||
      f.name == "org.freedesktop.DBus.Error.UnknownMethod" ||
      f.name == "org.bluez.Error.DoesNotExist") {
    f.error.kind = BleErrorKind::NotFound;
  }
  std::string raw =
      error->message != nullptr && error->message[0] != '\0' ? error->message : f.name;
  while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.pop_back();
  f.error.text = display_text(error, f);
  // A cancelled call is the caller's own wish, so it is not logged.
  if (f.error.kind != BleErrorKind::Cancelled) {
    wexel::log_error(texts::kLogWhat, f.name.empty() ? raw : f.name + ": " + raw);
  }
  g_error_free(error);
  return f;
}

// Blocks until the connection stands and the first listing is in the cache, or until one of them
// fails. An empty address means the system bus.
wexel::Result<std::shared_ptr<Bus>, BleError> Bus::open(wexel::Runtime& runtime,
                                                        const std::string& address,
                                                        const std::string& service,
                                                        const BleCall& call) {
  CancellablePtr cancellable = cancellable_for(call);
  GError* error = nullptr;
  std::string bus_address = address;
  if (bus_address.empty()) {
    gchar* a = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable.get(), &error);
    if (a == nullptr) return wexel::Err<BleError>{failure_of(error).error};
    bus_address = a;
    g_free(a);
  }

  // From here on a return with an error runs the destructor, which copes with whatever has been
  // set up so far.
  std::shared_ptr<Bus> bus(new Bus());
  bus->service_ = service;
  bus->context_ = g_main_context_new();
  bus->loop_ = g_main_loop_new(bus->context_, FALSE);

  // Signals and the "closed" notice are delivered on the bus's own context.
  g_main_context_push_thread_default(bus->context_);
  bus->connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable.get(), &error);
  if (bus->connection_ != nullptr) {
    // Losing the bus must not end the process; on_closed handles it.
    g_dbus_connection_set_exit_on_close(bus->connection_, FALSE);
    // Subscribing comes before the listing is requested, so no change can slip in between. Each
    // registration gets its own reference to the cache and can still be called while the bus is
    // being taken down.
    bus->object_manager_subscription_ = g_dbus_connection_signal_subscribe(
        bus->connection_, service.c_str(), "org.freedesktop.DBus.ObjectManager", nullptr, "/",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, new std::shared_ptr<ObjectCache>(bus->cache_),
        free_cache_ref);
    bus->properties_subscription_ = g_dbus_connection_signal_subscribe(
        bus->connection_, service.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
        nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        new std::shared_ptr<ObjectCache>(bus->cache_), free_cache_ref);
    bus->closed_handler_ = g_signal_connect_data(bus->connection_, "closed", G_CALLBACK(on_closed),
                                                 new std::shared_ptr<ObjectCache>(bus->cache_),
                                                 free_cache_ref_closure, GConnectFlags{});
  }
  g_main_context_pop_thread_default(bus->context_);
  // Without a connection no loop thread is started: a quit sent before its loop ran would
  // be lost, and the thread would run on after the bus is gone.
  if (bus->connection_ == nullptr) return wexel::Err<BleError>{failure_of(error).error};

  // The loop thread owns its own references, so that it can finish after the bus is gone.
  GMainContext* context = g_main_context_ref(bus->context_);
  GMainLoop* loop = g_main_loop_ref(bus->loop_);
  runtime.spawn_thread("bluez-dbus", [context, loop] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    // After the quit, this handles what is already pending without blocking, so that queued
    // callbacks and releases still run.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  });

  auto read = std::make_shared<InitialRead>();
  read->cache = bus->cache_;
  read->connection = bus->connection_;
  read->service = service;
  read->cancellable = cancellable;
  g_object_ref(bus->connection_);  // held until the read ends
  // The context is no longer this thread's default, so the call is queued for the loop thread
  // instead of running here.
  g_main_context_invoke(bus->context_, start_managed_objects,
                        new std::shared_ptr<InitialRead>(read));
  {
    std::unique_lock lock(read->m);
    // No time limit is needed here: a reply, an error, a cancel or the D-Bus timeout all lead to
    // the callback that sets done. The predicate also covers a read that finished before the wait
    // began.
    read->cv.wait(lock, [&] { return read->done; });
  }
  g_object_unref(bus->connection_);
  // The loop has dispatched the read by now, so the quit sent by the destructor reaches a running
  // loop.
  if (read->failure) return wexel::Err<BleError>{read->failure->error};
  return bus;
}

// Stops the signal handlers first, then ends the streams and wakes the cache's waiters, then drops
// the notify sockets, and stops the loop last.
Bus::~Bus() {
  if (connection_ != nullptr) {
    if (object_manager_subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_, object_manager_subscription_);
    }
    if (properties_subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(connection_, properties_subscription_);
    }
    if (closed_handler_ != 0) g_signal_handler_disconnect(connection_, closed_handler_);
    // Asks for the close without waiting for it or its result.
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
  {
    std::lock_guard lock(cache_->m);
    cache_->closed = true;
    end_all_streams_locked(*cache_);
    cache_->changed.notify_all();
  }
  {
    std::lock_guard lock(notify_m_);
    for (auto& [path, watch] : notify_sources_) {
      // Destroying detaches the source from the loop; the unref then gives back the map's own
      // reference.
      g_source_destroy(watch.source);
      g_source_unref(watch.source);
    }
    notify_sources_.clear();
  }
  if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
    // Wakes the loop if it is asleep in poll. The thread has its own references, so it can finish
    // after the ones here are released.
    g_main_context_wakeup(context_);
    g_main_loop_unref(loop_);
  }
  if (context_ != nullptr) g_main_context_unref(context_);
}

// Blocks the calling thread, not the loop, so signals keep updating the cache meanwhile. A
// floating params value is consumed by the call.
wexel::Result<VariantPtr, CallFailure> Bus::call(const std::string& path, const char* interface,
                                                 const char* method, GVariant* params,
                                                 const GVariantType* reply_type,
                                                 const BleCall& call) {
  CancellablePtr cancellable = cancellable_for(call);
  // -1 asks GDBus for its default timeout. A limit of 0.4 ms is cut to 0 by the cast and raised to
  // 1, and a negative limit also becomes 1, so neither can turn into that default.
  int timeout_ms = -1;
  if (call.limit) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*call.limit).count();
    timeout_ms = static_cast<int>(std::max<long long>(1, ms));
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, service_.c_str(), path.c_str(), interface, method, params, reply_type,
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancellable.get(), &error);
  if (reply == nullptr) return wexel::Err<CallFailure>{failure_of(error)};
  return VariantPtr(reply);
}

// On success the caller owns the returned descriptor and has to pass it to watch_notify or close
// it.
wexel::Result<int, CallFailure> Bus::acquire_notify(const std::string& path, const BleCall& call) {
  CancellablePtr cancellable = cancellable_for(call);
  int timeout_ms = -1;
  if (call.limit) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*call.limit).count();
    timeout_ms = static_cast<int>(std::max<long long>(1, ms));
  }
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      connection_, service_.c_str(), path.c_str(), kCharacteristicInterface, "AcquireNotify",
      g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      G_VARIANT_TYPE("(hq)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &fds, cancellable.get(),
      &error);
  if (reply == nullptr) return wexel::Err<CallFailure>{failure_of(error)};
  // The reply carries a position in the attached descriptor list, not a descriptor, so it is
  // checked against the list's length before use.
  gint32 index = -1;
  guint16 mtu = 0;
  g_variant_get(reply, "(hq)", &index, &mtu);
  g_variant_unref(reply);
  int fd = -1;
  if (fds != nullptr && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
    fd = g_unix_fd_list_get(fds, index, &error);  // a copy, closed on exec
  }
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) {
    // Separates a descriptor that could not be duplicated, which has a GLib error, from a reply
    // that brought none.
    if (error != nullptr) return wexel::Err<CallFailure>{failure_of(error)};
    return wexel::Err<CallFailure>{CallFailure{{BleErrorKind::Failed, texts::kNoNotifySocket}, {}}};
  }
  return fd;
}

// Takes over the descriptor: from here it belongs to the NotifySocket, shared by the map and the
// source's callback.
void Bus::watch_notify(const std::string& path, const bluetooth_motion::Uuid& uuid, int fd) {
  auto socket = std::make_shared<NotifySocket>();
  socket->fd = fd;
  socket->cache = cache_;
  socket->device_path = device_path_of(path);
  socket->uuid = uuid;
  GSource* source = g_unix_fd_source_new(
      fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL));
  g_source_set_callback(source, G_SOURCE_FUNC(on_notify_socket),
                        new std::shared_ptr<NotifySocket>(socket), free_notify_socket);
  {
    std::lock_guard lock(notify_m_);
    auto& slot = notify_sources_[path];
    // An earlier watch on the same path is taken off the loop before being replaced, so one
    // characteristic does not deliver through two sources.
    if (slot.source != nullptr) {
      g_source_destroy(slot.source);
      g_source_unref(slot.source);
    }
    slot = NotifyWatch{source, socket};  // the map keeps this reference
  }
  // Attached only once the map has the entry, so no packet is handled before the watch is
  // recorded. The context takes a reference of its own.
  g_source_attach(source, context_);
}

bool Bus::holds_notify(const std::string& path) {
  std::lock_guard lock(notify_m_);
  auto it = notify_sources_.find(path);
  if (it == notify_sources_.end()) return false;
  // BlueZ may have closed its end a moment ago (a disconnect) without the loop having
  // seen it yet.
  pollfd p{it->second.socket->fd, 0, 0};
  // No events are requested, since poll reports hang-ups, errors and bad descriptors regardless,
  // and the zero timeout makes it return at once.
  const bool hung_up = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (!hung_up && !g_source_is_destroyed(it->second.source)) return true;
  // A dead watch is forgotten here, so the caller's false answer also leaves the path free for a
  // new socket.
  g_source_destroy(it->second.source);
  g_source_unref(it->second.source);
  notify_sources_.erase(it);
  return false;
}

bool Bus::release_notify(const std::string& path) {
  std::lock_guard lock(notify_m_);
  auto it = notify_sources_.find(path);
  if (it == notify_sources_.end()) return false;
  // Read before the destroy below, which would make every source look dead. The result tells
  // whether the watch was still running when it was released.
  const bool live = !g_source_is_destroyed(it->second.source);
  g_source_destroy(it->second.source);
  g_source_unref(it->second.source);
  notify_sources_.erase(it);
  return live;
}

// Hands out one mutex per path, so callers naming the same characteristic can take turns while
// others proceed. locks_m_ covers just the lookup and is free again before the caller locks the
// result.
std::shared_ptr<std::mutex> Bus::characteristic_lock(const std::string& path) {
  std::lock_guard lock(locks_m_);
  auto& slot = characteristic_locks_[path];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace orvik_lib::platform::bluez
