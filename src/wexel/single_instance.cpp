#include "wexel/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "wexel/text.h"

namespace wexel {

namespace {

constexpr const char* kLockFile = ".running.lock";
constexpr const char* kObjectPath = "/running";
constexpr const char* kInterface = "org.wexel.Running";
constexpr const char* kIntrospection =
    "<node><interface name='org.wexel.Running'><method name='Activate'/></interface></node>";
// How long a later start waits for a first one that holds the lock but has not yet taken
// its bus name (it is starting at the same moment).
constexpr auto kNameWait = std::chrono::seconds(5);
constexpr int kCallTimeoutMs = 5000;

// The session bus, when one is there to be reached: an address given, or the user's bus
// socket. (The library would otherwise start a bus of its own for this display.)
GDBusConnection* session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  bool reachable = address && *address;
  if (!reachable) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    reachable =
        runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  if (!reachable) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

// Takes `name` on `bus` unless another connection has it.
bool own_name(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1 /* PRIMARY_OWNER */ || result == 4 /* ALREADY_OWNER */;
}

// Asks the start that owns `name` to show itself.
Status activate(GDBusConnection* bus, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, name.c_str(), kObjectPath, kInterface, "Activate", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    std::string cause = error->message;
    g_error_free(error);
    return err(cause);
  }
  g_variant_unref(reply);
  return {};
}

bool try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

struct InstanceClaimAccess {
  static std::unique_ptr<InstanceClaim> make(int fd) {
    auto claim = std::unique_ptr<InstanceClaim>(new InstanceClaim());
    claim->lock_fd_ = fd;
    return claim;
  }

  // Answers later starts on the session bus under `name`.
  static void answer_on_bus(InstanceClaim& claim, GDBusConnection* bus, const std::string& name,
                            std::function<void()> on_activate) {
    claim.on_activate_ = std::move(on_activate);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<InstanceClaim*>(data);
          if (std::strcmp(method, "Activate") == 0 && self->on_activate_) self->on_activate_();
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    claim.registration_ = g_dbus_connection_register_object(bus, kObjectPath, node->interfaces[0],
                                                            &vtable, &claim, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    if (claim.registration_ == 0 || !own_name(bus, name)) {
      // Without the name nobody can hand over to this start; a later one then ends with a
      // message, which is all that is lost.
      if (claim.registration_) g_dbus_connection_unregister_object(bus, claim.registration_);
      claim.registration_ = 0;
      g_object_unref(bus);
      return;
    }
    claim.bus_ = bus;
  }
};

InstanceClaim::~InstanceClaim() {
  if (bus_) {
    auto* bus = static_cast<GDBusConnection*>(bus_);
    if (registration_) g_dbus_connection_unregister_object(bus, registration_);
    g_object_unref(bus);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string instance_bus_name(std::string_view identifier, const std::filesystem::path& data_dir) {
  std::error_code ec;
  auto dir = std::filesystem::weakly_canonical(data_dir, ec);
  if (ec) dir = data_dir;
  // FNV-1a of the directory's path: the same for every start of this program on it.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : dir.string()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  std::string name;
  for (const char c : identifier)
    name.push_back((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_'
                       ? c
                       : '_');
  static constexpr char kHex[] = "0123456789abcdef";
  name += ".data_";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(hash >> shift) & 0xF]);
  return name;
}

Result<InstanceOutcome> claim_instance(const std::filesystem::path& data_dir,
                                       std::string_view identifier,
                                       std::function<void()> on_activate) {
  const auto lock_path = data_dir / kLockFile;
  const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(lock_path.string() + ": " + std::strerror(errno));
  const std::string name = instance_bus_name(identifier, data_dir);
  GDBusConnection* bus = session_bus();
  const auto deadline = std::chrono::steady_clock::now() + kNameWait;
  std::string cause = "no session bus to reach it through";
  for (;;) {
    if (try_lock(fd)) {
      auto claim = InstanceClaimAccess::make(fd);
      if (bus) InstanceClaimAccess::answer_on_bus(*claim, bus, name, std::move(on_activate));
      return InstanceOutcome(std::move(claim));
    }
    if (!bus) break;
    auto asked = activate(bus, name);
    if (asked) {
      g_object_unref(bus);
      ::close(fd);
      return InstanceOutcome(HandedOver{});
    }
    cause = asked.error();
    // The running one may hold the lock and not yet its name; or it may be ending.
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (bus) g_object_unref(bus);
  ::close(fd);
  return InstanceOutcome(AlreadyRunning{cause});
}

}  // namespace wexel
