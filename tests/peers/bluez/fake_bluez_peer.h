// Starts a private dbus-daemon with the fake BlueZ (fake_bluez.py) on it, points
// DBUS_SYSTEM_BUS_ADDRESS at it, drives it over its control interface and stops both
// processes by their ids.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fake_bluez {

using Bytes = std::vector<std::uint8_t>;

struct SensorOptions {
  bool advertise_service = true;
  std::vector<std::string> roles = {"motion", "selection", "status", "battery"};
  std::map<std::string, std::vector<std::string>> flags;  // role -> BlueZ flags
  std::optional<Bytes> status;
  std::optional<Bytes> battery;
  int resolve_delay_ms = 20;
};

class FakeBluezPeer {
 public:
  // Nothing (and `error` filled) when either process cannot be started.
  static std::unique_ptr<FakeBluezPeer> start(std::string* error);
  ~FakeBluezPeer();
  FakeBluezPeer(const FakeBluezPeer&) = delete;
  FakeBluezPeer& operator=(const FakeBluezPeer&) = delete;

  const std::string& address() const { return address_; }

  void add_sensor(const std::string& address, const std::string& name, const Bytes& manufacturer,
                  std::int16_t rssi, const SensorOptions& options = {});
  void set_behaviour(const std::string& address, const std::string& operation,
                     const std::string& behaviour, int times = -1);
  void set_value(const std::string& address, const std::string& role, const Bytes& value);
  bool notify(const std::string& address, const std::string& role, const Bytes& value);
  void notify_timed(const std::string& address, const std::string& role, const Bytes& value);
  void drop_connection(const std::string& address);
  void remove_sensor(const std::string& address);
  std::vector<std::string> log();
  void clear_log();
  // The log lines that start with `prefix`.
  std::vector<std::string> log_starting(const std::string& prefix);

 private:
  FakeBluezPeer() = default;
  GVariant* call(const char* method, GVariant* params, const GVariantType* reply);
  std::string dir_;
  std::string address_;
  pid_t daemon_pid_ = 0;
  pid_t mock_pid_ = 0;
  GDBusConnection* control_ = nullptr;
};

}  // namespace fake_bluez
