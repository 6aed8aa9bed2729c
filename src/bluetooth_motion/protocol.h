// The wrist sensor's air protocol: identifiers, the selection byte and the decoders of
// advertisement payloads, motion packets, status packets and battery-level values.
// Pure functions over bytes; nothing here talks to a radio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik_lib::bluetooth_motion {

// A 128-bit identifier (services, characteristics, peripherals).
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
  // Lower-case hyphenated 8-4-4-4-12 text.
  std::string to_string() const;
};

// Parses hyphenated UUID text (either case); the error is a short English description.
struct UuidParse {
  std::optional<Uuid> uuid;
  std::string error;
};
UuidParse parse_uuid(std::string_view text);

inline constexpr std::string_view kMotionServiceUuid = "8a7e1000-86ef-4b58-8be5-1f3c6b7eaa01";
inline constexpr std::string_view kMotionCharacteristicUuid =
    "8a7e1001-86ef-4b58-8be5-1f3c6b7eaa01";
inline constexpr std::string_view kSelectionCharacteristicUuid =
    "8a7e1002-86ef-4b58-8be5-1f3c6b7eaa01";
inline constexpr std::string_view kStatusCharacteristicUuid =
    "8a7e1003-86ef-4b58-8be5-1f3c6b7eaa01";
inline constexpr std::string_view kBatteryLevelCharacteristicUuid =
    "00002a19-0000-1000-8000-00805f9b34fb";

// Advertised local name prefix of a sensor (ten bytes, the last one a blank).
inline constexpr std::string_view kSensorNamePrefix = "VX Sensor ";
inline constexpr std::uint16_t kManufacturerCompanyId = 0xFFFF;

// GATT characteristic property bits.
inline constexpr std::uint8_t kPropertyRead = 0x02;
inline constexpr std::uint8_t kPropertyWriteWithoutResponse = 0x04;
inline constexpr std::uint8_t kPropertyWrite = 0x08;
inline constexpr std::uint8_t kPropertyNotify = 0x10;
inline constexpr std::uint8_t kPropertyIndicate = 0x20;

// The one byte written to the selection characteristic.
inline constexpr std::uint8_t kSelectionReleased = 0;
inline constexpr std::uint8_t kSelectionSelected = 1;
inline constexpr std::uint8_t kSelectionNotSelected = 2;

struct ManufacturerInfo {
  std::optional<std::uint16_t> battery_millivolts;
  std::optional<std::uint8_t> battery_percent;
  std::optional<bool> charging;
  std::optional<bool> external_power;
  std::uint16_t short_id = 0;
  friend bool operator==(const ManufacturerInfo&, const ManufacturerInfo&) = default;
};

struct DecodedTap {
  std::string_view source;  // "clap" or "punch"
  std::uint16_t sequence = 0;
  std::uint32_t peak_us = 0;
  std::uint32_t detected_us = 0;
  double latency_ms = 0;
  std::optional<std::uint8_t> battery_percent;
};

// The battery values of one status packet or battery-level value.
struct BatteryReading {
  std::optional<std::uint16_t> battery_millivolts;
  std::optional<std::uint8_t> battery_percent;
  std::optional<bool> charging;
  std::optional<bool> external_power;
  friend bool operator==(const BatteryReading&, const BatteryReading&) = default;
};

std::optional<ManufacturerInfo> parse_manufacturer_data(const std::uint8_t* data, std::size_t len);
std::optional<DecodedTap> parse_motion_packet(const std::uint8_t* data, std::size_t len);
std::optional<BatteryReading> parse_status_packet(const std::uint8_t* data, std::size_t len);
std::optional<BatteryReading> parse_battery_level(const std::uint8_t* data, std::size_t len);

}  // namespace orvik_lib::bluetooth_motion
