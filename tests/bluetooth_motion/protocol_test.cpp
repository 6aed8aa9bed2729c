/*
 * Checks the decoders for advertisements, motion packets, status packets and battery levels, plus
 * the UUID parser, without any Bluetooth fixture. Small wrappers turn byte vectors into the
 * pointer and length that the decoders take, and tables pair each payload with its expected
 * result. The cases sit on the borders: shortest length, lowest and highest voltage and percent,
 * unknown versions and a wrapping clock. Multi-byte numbers come low byte first throughout.
 */
#include <gtest/gtest.h>

#include "bluetooth_motion/protocol.h"

namespace orvik_lib::bluetooth_motion {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<ManufacturerInfo> manufacturer(const Bytes& b) {
  return parse_manufacturer_data(b.data(), b.size());
}
std::optional<BatteryReading> status(const Bytes& b) {
  return parse_status_packet(b.data(), b.size());
}
std::optional<BatteryReading> level(const Bytes& b) {
  return parse_battery_level(b.data(), b.size());
}

// Builds a packet with format, kind, sequence at 2, peak at 4, detection at 8 and battery at 14.
// The size must be at least 15, since byte 14 is written without a check.
Bytes motion(std::uint8_t format, std::uint8_t kind, std::uint16_t seq, std::uint32_t peak,
             std::uint32_t detected, std::uint8_t battery, std::size_t size = 16) {
  // The filler 0xEE is 238, no valid percent, so a decoder that took the battery from an unset
  // byte would be noticed.
  Bytes b(size, 0xEE);
  b[0] = format;
  b[1] = kind;
  b[2] = static_cast<std::uint8_t>(seq);
  b[3] = static_cast<std::uint8_t>(seq >> 8);
  // Low byte first: a peak of 1000 = 0x3E8 becomes E8 03 00 00 in bytes 4 to 7.
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = static_cast<std::uint8_t>(peak >> (8 * i));
    b[8 + i] = static_cast<std::uint8_t>(detected >> (8 * i));
  }
  b[14] = battery;
  return b;
}

// Typed empty values keep the positional initialisers below readable. The order is voltage,
// percent, charging, external power and, for advertisements, the sensor number.
constexpr auto none8 = std::optional<std::uint8_t>();
constexpr auto none16 = std::optional<std::uint16_t>();
constexpr auto noneb = std::optional<bool>();

TEST(BleManufacturerData, DecodesEveryLayout) {
  struct Case {
    const char* what;
    Bytes payload;
    std::optional<ManufacturerInfo> expected;
  };
  // After the two letters come version, percent, number, voltage and flags. In the flags 0x01 is
  // external power, 0x02 charging and 0x04 a valid voltage. The full version 2 needs nine bytes;
  // with 6 to 8 it is read like version 1. Voltages count from 2500 (0x09C4) to 4500 (0x1194).
  // Percent 0 is a value just alongside a valid voltage, since otherwise it cannot be told from
  // unknown.
  const Case cases[] = {
      {"version 1",
       {'V', 'X', 1, 55, 0xAB, 0x00},
       ManufacturerInfo{none16, 55, noneb, noneb, 0x00AB}},
      {"version 1 ignores the version-2 fields",
       {'V', 'X', 1, 55, 0x34, 0x12, 0x3C, 0x0F, 0x07},
       ManufacturerInfo{none16, 55, noneb, noneb, 0x1234}},
      {"version 2 of exactly 6 bytes decodes as version 1",
       {'V', 'X', 2, 0, 1, 0},
       ManufacturerInfo{none16, none8, noneb, noneb, 1}},
      {"version 2 of 8 bytes is still short",
       {'V', 'X', 2, 40, 1, 0, 0x3C, 0x0F},
       ManufacturerInfo{none16, 40, noneb, noneb, 1}},
      {"version 2 with a valid voltage",
       {'V', 'X', 2, 0, 1, 0, 0x3C, 0x0F, 0x07, 0xFF},
       ManufacturerInfo{3900, 0, true, true, 1}},
      {"version 2, millivolts bit clear",
       {'V', 'X', 2, 0, 1, 0, 0x3C, 0x0F, 0x02},
       ManufacturerInfo{none16, none8, true, false, 1}},
      {"version 2, millivolts bit clear, percent 70",
       {'V', 'X', 2, 70, 1, 0, 0x3C, 0x0F, 0x01},
       ManufacturerInfo{none16, 70, false, true, 1}},
      {"2499 mV is not a voltage",
       {'V', 'X', 2, 0, 1, 0, 0xC3, 0x09, 0x04},
       ManufacturerInfo{none16, none8, false, false, 1}},
      {"2500 mV is",
       {'V', 'X', 2, 0, 1, 0, 0xC4, 0x09, 0x04},
       ManufacturerInfo{2500, 0, false, false, 1}},
      {"4500 mV is",
       {'V', 'X', 2, 100, 1, 0, 0x94, 0x11, 0x04},
       ManufacturerInfo{4500, 100, false, false, 1}},
      {"4501 mV is not",
       {'V', 'X', 2, 0, 1, 0, 0x95, 0x11, 0x04},
       ManufacturerInfo{none16, none8, false, false, 1}},
      {"percent above 100 with a voltage",
       {'V', 'X', 2, 101, 1, 0, 0x3C, 0x0F, 0x04},
       ManufacturerInfo{3900, none8, false, false, 1}},
      {"magic reversed", {'X', 'V', 1, 55, 1, 0}, std::nullopt},
      {"version 0", {'V', 'X', 0, 55, 1, 0}, std::nullopt},
      {"version 3", {'V', 'X', 3, 55, 1, 0}, std::nullopt},
      {"five bytes", {'V', 'X', 1, 55, 1}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(manufacturer(c.payload), c.expected) << c.what;
  }
}

TEST(BleMotionPacket, DecodesTapsAndWrapsTheLatency) {
  // Two different sequence bytes, 02 and 01, would expose a swapped byte order.
  auto tap = parse_motion_packet(motion(1, 2, 0x0102, 1000, 13500, 77).data(), 16);
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->source, "punch");
  EXPECT_EQ(tap->sequence, 0x0102);
  EXPECT_EQ(tap->peak_us, 1000u);
  EXPECT_EQ(tap->detected_us, 13500u);
  EXPECT_DOUBLE_EQ(tap->latency_ms, 12.5);
  EXPECT_EQ(tap->battery_percent, 77);

  // The difference is taken modulo 2^32: 500 - 4294967000 becomes 796 µs.
  auto wrapped = motion(1, 1, 0, 4294967000u, 500, 50);
  tap = parse_motion_packet(wrapped.data(), wrapped.size());
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->source, "clap");
  EXPECT_DOUBLE_EQ(tap->latency_ms, 0.796);

  // A detection 1 µs before the peak is not treated as an error. It wraps to 4294967295 µs, which
  // is 4294967.295 ms.
  auto before_peak = motion(1, 1, 0, 1000, 999, 50);
  tap = parse_motion_packet(before_peak.data(), before_peak.size());
  ASSERT_TRUE(tap);
  EXPECT_DOUBLE_EQ(tap->latency_ms, 4294967.295);
}

TEST(BleMotionPacket, RejectsMalformedAndKeepsTapsWithoutBattery) {
  struct Case {
    const char* what;
    Bytes packet;
    bool decodes;
    std::optional<std::uint8_t> battery;
  };
  // Sixteen bytes are the minimum, although the last field set here is byte 14. An unusable
  // battery value costs just the battery: the tap itself still decodes.
  const Case cases[] = {
      {"15 bytes", motion(1, 1, 0, 0, 0, 50, 15), false, none8},
      {"20 bytes decode from the first 16", motion(1, 1, 0, 0, 0, 50, 20), true, 50},
      {"format 2", motion(2, 1, 0, 0, 0, 50), false, none8},
      {"kind 0", motion(1, 0, 0, 0, 0, 50), false, none8},
      {"kind 3", motion(1, 3, 0, 0, 0, 50), false, none8},
      {"battery 0", motion(1, 1, 0, 0, 0, 0), true, none8},
      {"battery 101", motion(1, 1, 0, 0, 0, 101), true, none8},
      {"battery 100", motion(1, 1, 0, 0, 0, 100), true, 100},
  };
  for (const auto& c : cases) {
    auto tap = parse_motion_packet(c.packet.data(), c.packet.size());
    EXPECT_EQ(tap.has_value(), c.decodes) << c.what;
    // A rejected packet has no battery to compare.
    if (tap) {
      EXPECT_EQ(tap->battery_percent, c.battery) << c.what;
    }
  }
}

TEST(BleStatusPacket, DecodesOnlyValidVoltages) {
  struct Case {
    const char* what;
    Bytes packet;
    std::optional<BatteryReading> expected;
  };
  // Without a valid voltage the whole packet is rejected, percent and flags included. Percent 0 is
  // accepted here, unlike in motion packets and battery levels. Flags 0xFC contain 0x04 but
  // neither 0x01 nor 0x02, and the higher bits are ignored.
  const Case cases[] = {
      {"valid", {1, 80, 0x3C, 0x0F, 0x06}, BatteryReading{3900, 80, true, false}},
      {"percent 0 is a value", {1, 0, 0x3C, 0x0F, 0x05}, BatteryReading{3900, 0, false, true}},
      {"percent 101 is not", {1, 101, 0x3C, 0x0F, 0x04}, BatteryReading{3900, none8, false, false}},
      {"extra bytes ignored",
       {1, 80, 0x3C, 0x0F, 0xFC, 9, 9},
       BatteryReading{3900, 80, false, false}},
      {"flags 0x03: voltage not valid", {1, 80, 0x3C, 0x0F, 0x03}, std::nullopt},
      {"4501 mV", {1, 80, 0x95, 0x11, 0x04}, std::nullopt},
      {"2499 mV", {1, 80, 0xC3, 0x09, 0x04}, std::nullopt},
      {"format 0", {0, 80, 0x3C, 0x0F, 0x04}, std::nullopt},
      {"four bytes", {1, 80, 0x3C, 0x0F}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.packet), c.expected) << c.what;
}

TEST(BleBatteryLevel, AcceptsOneToHundred) {
  EXPECT_EQ(level({100}), (BatteryReading{none16, 100, noneb, noneb}));
  // Just the first byte counts; the 200 behind it is neither used nor an error.
  EXPECT_EQ(level({1, 200}), (BatteryReading{none16, 1, noneb, noneb}));
  // Zero is treated as no reading, so it cannot overwrite a known percent.
  EXPECT_EQ(level({0}), std::nullopt);
  EXPECT_EQ(level({101}), std::nullopt);
  EXPECT_EQ(level({255}), std::nullopt);
  EXPECT_EQ(level({}), std::nullopt);
}

TEST(BleUuid, ParsesAndWritesLowerCase) {
  auto parsed = parse_uuid("8A7E1001-86EF-4B58-8BE5-1F3C6B7EAA01");
  ASSERT_TRUE(parsed.uuid);
  EXPECT_EQ(parsed.uuid->to_string(), kMotionCharacteristicUuid);
  // Both spellings must give an equal value, because characteristics are compared by UUID.
  EXPECT_EQ(*parse_uuid(kMotionCharacteristicUuid).uuid, *parsed.uuid);
  // Empty, one digit short, a letter in place of a hyphen, and a last digit that is not
  // hexadecimal.
  for (const char* bad :
       {"", "8a7e1001-86ef-4b58-8be5-1f3c6b7eaa0", "8a7e1001x86ef-4b58-8be5-1f3c6b7eaa01",
        "8a7e1001-86ef-4b58-8be5-1f3c6b7eaa0g"}) {
    auto r = parse_uuid(bad);
    EXPECT_FALSE(r.uuid) << bad;
    EXPECT_FALSE(r.error.empty()) << bad;
  }
}

}  // namespace
}  // namespace orvik_lib::bluetooth_motion
