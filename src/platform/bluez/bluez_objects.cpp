/*
 * Turns the GVariant property maps and interface lists that BlueZ sends into plain fields of an
 * ObjectEntry, and converts between object paths, device addresses and UUIDs. apply_properties
 * picks the part of the entry by interface name and hands it one property at a time, while
 * invalidate_properties and remove_interfaces take values and whole parts away again. Values of an
 * unexpected type are tolerated rather than reported. Nothing here takes a lock, so whoever shares
 * an entry between threads must guard it around these calls.
 */
#include "platform/bluez/bluez_objects.h"

#include <cstring>

namespace orvik_lib::platform::bluez {

namespace {

// Gives an empty list for any type other than an array of strings.
std::vector<std::string> string_array(GVariant* v) {
  std::vector<std::string> out;
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return out;
  gsize n = 0;
  const gchar** items = g_variant_get_strv(v, &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
  // Only the array is freed: the strings in it still belong to `v`, and were copied into `out`
  // above.
  g_free(items);
  return out;
}

// Object paths are accepted too, because properties such as Adapter and Service hold paths rather
// than plain strings.
std::optional<std::string> string_of(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) {
    return std::string(g_variant_get_string(v, nullptr));
  }
  return std::nullopt;
}

wexel::Bytes bytes_of(GVariant* v) {
  wexel::Bytes out;
  // Unwraps by recursion, so a byte array inside one or more variants is found as well. Anything
  // that is not a byte array in the end gives empty Bytes.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    out = bytes_of(inner);
    g_variant_unref(inner);
    return out;
  }
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_BYTESTRING)) return out;
  gsize n = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(v, &n, 1));
  if (data != nullptr) out.assign(data, data + n);
  return out;
}

std::map<std::uint16_t, wexel::Bytes> manufacturer_of(GVariant* v) {
  std::map<std::uint16_t, wexel::Bytes> out;
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE("a{qv}"))) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, v);
  guint16 company = 0;
  GVariant* payload = nullptr;
  // Each step hands out a new reference to the payload, already taken out of its variant, and it
  // has to be released in the loop.
  while (g_variant_iter_next(&iter, "{qv}", &company, &payload)) {
    out[company] = bytes_of(payload);
    g_variant_unref(payload);
  }
  return out;
}

// Names without a branch are ignored. A value of the wrong type leaves Adapter, RSSI and the two
// booleans as they were, but empties Address, Name and the collections.
void apply_device(DeviceInfo& d, const char* name, GVariant* v) {
  if (std::strcmp(name, "Adapter") == 0) {
    if (auto s = string_of(v)) d.adapter = *s;
  } else if (std::strcmp(name, "Address") == 0) {
    d.address = string_of(v);
  } else if (std::strcmp(name, "Name") == 0) {
    d.name = string_of(v);
  } else if (std::strcmp(name, "UUIDs") == 0) {
    d.uuids = string_array(v);
  } else if (std::strcmp(name, "ManufacturerData") == 0) {
    d.manufacturer_data = manufacturer_of(v);
  } else if (std::strcmp(name, "RSSI") == 0) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT16)) {
      d.rssi = g_variant_get_int16(v);
      // Kept apart from rssi so that the reading survives an invalidation.
      d.last_rssi = d.rssi;
    }
  } else if (std::strcmp(name, "Connected") == 0) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) d.connected = g_variant_get_boolean(v);
  } else if (std::strcmp(name, "ServicesResolved") == 0) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) {
      d.services_resolved = g_variant_get_boolean(v);
    }
  }
}

// Handles properties BlueZ withdraws without sending a new value. Adapter and Address have no
// branch and keep their values, so the device can still be matched to its adapter and given its
// id.
void invalidate_device(DeviceInfo& d, const char* name) {
  if (std::strcmp(name, "Name") == 0) {
    d.name.reset();
  } else if (std::strcmp(name, "UUIDs") == 0) {
    d.uuids.clear();
  } else if (std::strcmp(name, "ManufacturerData") == 0) {
    d.manufacturer_data.clear();
  } else if (std::strcmp(name, "RSSI") == 0) {
    d.rssi.reset();  // last_rssi stays
  } else if (std::strcmp(name, "Connected") == 0) {
    d.connected = false;
  } else if (std::strcmp(name, "ServicesResolved") == 0) {
    d.services_resolved = false;
  }
}

void apply_characteristic(CharacteristicInfo& c, const char* name, GVariant* v) {
  if (std::strcmp(name, "UUID") == 0) {
    if (auto s = string_of(v)) c.uuid = *s;
  } else if (std::strcmp(name, "Service") == 0) {
    if (auto s = string_of(v)) c.service = *s;
  } else if (std::strcmp(name, "Flags") == 0) {
    c.properties = property_bits(string_array(v));
  } else if (std::strcmp(name, "Notifying") == 0) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) c.notifying = g_variant_get_boolean(v);
  }
}

// Calls `fn` with each name and value of an a{sv} map; null or another type counts as an empty
// map. The name is borrowed from the map and the value is released after the call, so `fn` must
// copy what it wants to keep.
template <class Fn>
void each_property(GVariant* properties, Fn&& fn) {
  if (properties == nullptr || !g_variant_is_of_type(properties, G_VARIANT_TYPE_VARDICT)) return;
  GVariantIter iter;
  g_variant_iter_init(&iter, properties);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    fn(name, value);
    g_variant_unref(value);
  }
}

}  // namespace

// Creates the part for the interface if it isn't there, even when `properties` is empty, because
// its presence is what marks the object as a device, service or characteristic. An existing part
// is updated in place, so properties not mentioned keep their values. Other interfaces are
// ignored.
void apply_properties(ObjectEntry& entry, const char* interface, GVariant* properties) {
  if (std::strcmp(interface, kAdapterInterface) == 0) {
    entry.adapter = true;
  } else if (std::strcmp(interface, kDeviceInterface) == 0) {
    if (!entry.device) entry.device.emplace();
    each_property(properties,
                  [&](const char* n, GVariant* v) { apply_device(*entry.device, n, v); });
  } else if (std::strcmp(interface, kServiceInterface) == 0) {
    if (!entry.service_uuid) entry.service_uuid.emplace();
    each_property(properties, [&](const char* n, GVariant* v) {
      if (std::strcmp(n, "UUID") == 0) {
        if (auto s = string_of(v)) entry.service_uuid = *s;
      }
    });
  } else if (std::strcmp(interface, kCharacteristicInterface) == 0) {
    if (!entry.characteristic) entry.characteristic.emplace();
    each_property(properties, [&](const char* n, GVariant* v) {
      apply_characteristic(*entry.characteristic, n, v);
    });
  }
}

void invalidate_properties(ObjectEntry& entry, const char* interface, GVariant* names) {
  // Only device properties are ever withdrawn. A missing device part is not created here, unlike
  // in apply_properties.
  if (std::strcmp(interface, kDeviceInterface) != 0 || !entry.device) return;
  for (const auto& name : string_array(names)) invalidate_device(*entry.device, name.c_str());
}

// Clears the named parts but leaves the entry itself, even if nothing remains in it. Dropping the
// device part also loses last_rssi.
void remove_interfaces(ObjectEntry& entry, GVariant* interfaces) {
  for (const auto& i : string_array(interfaces)) {
    if (i == kAdapterInterface) entry.adapter = false;
    if (i == kDeviceInterface) entry.device.reset();
    if (i == kServiceInterface) entry.service_uuid.reset();
    if (i == kCharacteristicInterface) entry.characteristic.reset();
  }
}

// Builds the GATT characteristic properties byte from BlueZ's flag names: "read" and "notify" give
// 0x02 | 0x10 = 0x12. Names not in the table add nothing, and duplicates don't matter.
std::uint8_t property_bits(const std::vector<std::string>& flags) {
  static const std::pair<const char*, std::uint8_t> kBits[] = {
      {"broadcast", 0x01},
      {"read", 0x02},
      {"write-without-response", 0x04},
      {"write", 0x08},
      {"notify", 0x10},
      {"indicate", 0x20},
      {"authenticated-signed-writes", 0x40},
      {"extended-properties", 0x80}};
  std::uint8_t bits = 0;
  for (const auto& f : flags) {
    for (const auto& [name, bit] : kBits) {
      if (f == name) bits = static_cast<std::uint8_t>(bits | bit);
    }
  }
  return bits;
}

// Puts the address into the last 12 digits of an otherwise zero UUID, so a device gets the same id
// each time: "AA:BB:CC:DD:EE:FF" becomes 00000000-0000-0000-0000-AABBCCDDEEFF.
std::optional<bluetooth_motion::Uuid> uuid_of_address(const std::string& address) {
  if (address.size() != 17) return std::nullopt;
  std::string hex;
  for (std::size_t i = 0; i < address.size(); ++i) {
    // In a 17-character address the colons sit at indexes 2, 5, 8, 11 and 14, which are those with
    // remainder 2. The digits themselves are left to parse_uuid.
    if (i % 3 == 2) {
      if (address[i] != ':') return std::nullopt;
    } else {
      hex.push_back(address[i]);
    }
  }
  auto parsed = bluetooth_motion::parse_uuid("00000000-0000-0000-0000-" + hex);
  return parsed.uuid;
}

std::optional<std::string> address_of_path(const std::string& path) {
  const auto at = path.rfind("/dev_");
  if (at == std::string::npos) return std::nullopt;
  // Skips the 5 characters of "/dev_" and takes 17, so ".../dev_AA_BB_CC_DD_EE_FF" gives
  // "AA:BB:CC:DD:EE:FF" and anything after the address is cut off. A shorter remainder is rejected
  // below.
  std::string part = path.substr(at + 5, 17);
  if (part.size() != 17) return std::nullopt;
  for (auto& ch : part) {
    if (ch == '_') ch = ':';
  }
  return part;
}

// Cuts a path back to its device: "/org/bluez/hci0/dev_X/service0010/char0011" gives
// "/org/bluez/hci0/dev_X". A device's own path comes back unchanged, and a path without a device
// part gives an empty string.
std::string device_path_of(const std::string& path) {
  const auto at = path.find("/dev_");
  if (at == std::string::npos) return {};
  // Starts one past the slash of "/dev_", which would otherwise be found again.
  const auto end = path.find('/', at + 1);
  return end == std::string::npos ? path : path.substr(0, end);
}

}  // namespace orvik_lib::platform::bluez
