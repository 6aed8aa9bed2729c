// BlueZ's object tree as this backend keeps it: adapters, devices with the properties
// the scan reads, GATT services and characteristics. Filled from GetManagedObjects and
// kept current from InterfacesAdded, InterfacesRemoved and PropertiesChanged.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bluetooth_motion/protocol.h"
#include "wexel/json.h"

namespace orvik_lib::platform::bluez {

inline constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char* kDeviceInterface = "org.bluez.Device1";
inline constexpr const char* kServiceInterface = "org.bluez.GattService1";
inline constexpr const char* kCharacteristicInterface = "org.bluez.GattCharacteristic1";

struct DeviceInfo {
  std::string adapter;  // object path of its adapter
  std::optional<std::string> address;
  std::optional<std::string> name;
  std::vector<std::string> uuids;
  std::map<std::uint16_t, wexel::Bytes> manufacturer_data;
  std::optional<std::int16_t> rssi;
  // BlueZ drops RSSI when discovery stops; the last value seen stays here.
  std::optional<std::int16_t> last_rssi;
  bool connected = false;
  bool services_resolved = false;
};

struct CharacteristicInfo {
  std::string uuid;
  std::string service;  // object path of its service
  std::uint8_t properties = 0;
  bool notifying = false;
};

struct ObjectEntry {
  bool adapter = false;
  std::optional<DeviceInfo> device;
  std::optional<std::string> service_uuid;
  std::optional<CharacteristicInfo> characteristic;
  bool empty() const { return !adapter && !device && !service_uuid && !characteristic; }
};

// Applies an a{sv} of one interface to an entry (unknown interfaces are ignored).
void apply_properties(ObjectEntry& entry, const char* interface, GVariant* properties);
// Forgets invalidated properties of one interface.
void invalidate_properties(ObjectEntry& entry, const char* interface, GVariant* names);
// Removes the interfaces named in an "as".
void remove_interfaces(ObjectEntry& entry, GVariant* interfaces);

// The GATT property flags of BlueZ's "Flags" strings as property bits.
std::uint8_t property_bits(const std::vector<std::string>& flags);

// "aa:bb:cc:dd:ee:ff" (either case) as the sensor id 00000000-0000-0000-0000-aabbccddeeff.
std::optional<bluetooth_motion::Uuid> uuid_of_address(const std::string& address);
// "dev_AA_BB_CC_DD_EE_FF" in an object path as "AA:BB:CC:DD:EE:FF".
std::optional<std::string> address_of_path(const std::string& path);
// The device path that an object path lies under ("" when none).
std::string device_path_of(const std::string& path);

}  // namespace orvik_lib::platform::bluez
