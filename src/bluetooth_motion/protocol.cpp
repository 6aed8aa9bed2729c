/*
 * Turns raw sensor bytes and identifier text into typed values, without any state. The packet
 * decoders check pointer, length and leading bytes before they read multi-byte fields, low byte
 * first, at fixed offsets. Battery values then pass shared range checks, and depending on the
 * packet a value out of range leaves its field empty or rejects the whole reading.
 */
#include "bluetooth_motion/protocol.h"

namespace orvik_lib::bluetooth_motion {

namespace {

std::uint16_t u16_at(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32_at(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not land
  // in the sign bit of an int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool valid_millivolts(std::uint16_t mv) { return mv >= 2500 && mv <= 4500; }

// Zero counts as no reading here; percent_from_0 accepts it and is used only once a voltage in
// range has been seen.
std::optional<std::uint8_t> percent_from_1(std::uint8_t v) {
  if (v >= 1 && v <= 100) return v;
  return std::nullopt;
}

std::optional<std::uint8_t> percent_from_0(std::uint8_t v) {
  if (v <= 100) return v;
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

UuidParse parse_uuid(std::string_view text) {
  // With exactly 36 characters and four fixed separators the digit pairs end at index 35, so
  // text[i + 1] stays in range and exactly 16 bytes are filled.
  if (text.size() != 36) {
    return {std::nullopt,
            "invalid length: expected 36 characters, found " + std::to_string(text.size())};
  }
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') {
        return {std::nullopt, "invalid group separator at position " + std::to_string(i + 1)};
      }
      ++i;
      continue;
    }
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // Positions count from 1: a bad high digit at index 0 is reported as 1, a bad low digit at
      // index 1 as 2.
      return {std::nullopt,
              "invalid character at position " + std::to_string(hi < 0 ? i + 1 : i + 2)};
    }
    uuid.bytes[byte++] = static_cast<std::uint8_t>((hi << 4) | lo);
    i += 2;
  }
  return {uuid, {}};
}

std::optional<ManufacturerInfo> parse_manufacturer_data(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 6) return std::nullopt;
  if (data[0] != 'V' || data[1] != 'X') return std::nullopt;
  const std::uint8_t version = data[2];
  if (version != 1 && version != 2) return std::nullopt;
  ManufacturerInfo info;
  info.short_id = u16_at(data + 4);
  // Version 1, or a version 2 payload too short for the voltage and flags, yields only the
  // percentage and short id; the other fields stay empty.
  if (version == 1 || len < 9) {
    info.battery_percent = percent_from_1(data[3]);
    return info;
  }
  const std::uint8_t flags = data[8];
  info.charging = (flags & 0x02) != 0;
  info.external_power = (flags & 0x01) != 0;
  const std::uint16_t mv = u16_at(data + 6);
  // A percentage of 0 is believed only beside a valid voltage: flags 0x04 with 3000 mV keep it,
  // flags 0 leave it empty.
  if ((flags & 0x04) != 0 && valid_millivolts(mv)) {
    info.battery_millivolts = mv;
    info.battery_percent = percent_from_0(data[3]);
  } else {
    info.battery_percent = percent_from_1(data[3]);
  }
  return info;
}

std::optional<DecodedTap> parse_motion_packet(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 16 || data[0] != 1) return std::nullopt;
  DecodedTap tap;
  switch (data[1]) {
    case 1:
      tap.source = "clap";
      break;
    case 2:
      tap.source = "punch";
      break;
    default:
      return std::nullopt;
  }
  tap.sequence = u16_at(data + 2);
  tap.peak_us = u32_at(data + 4);
  tap.detected_us = u32_at(data + 8);
  // A peak at 0xFFFFFC18 detected at 1000 gives 2000 microseconds, so 2.0 ms, although the counter
  // rolled over in between.
  const std::uint32_t elapsed = tap.detected_us - tap.peak_us;  // wraps modulo 2^32
  tap.latency_ms = static_cast<double>(elapsed) / 1000.0;
  tap.battery_percent = percent_from_1(data[14]);
  return tap;
}

std::optional<BatteryReading> parse_status_packet(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 5 || data[0] != 1) return std::nullopt;
  const std::uint8_t flags = data[4];
  const std::uint16_t mv = u16_at(data + 2);
  // Without a valid voltage the whole packet is dropped, whereas an advertisement falls back to
  // its percentage.
  if ((flags & 0x04) == 0 || !valid_millivolts(mv)) return std::nullopt;
  BatteryReading reading;
  reading.battery_millivolts = mv;
  reading.battery_percent = percent_from_0(data[1]);
  reading.charging = (flags & 0x02) != 0;
  reading.external_power = (flags & 0x01) != 0;
  return reading;
}

std::optional<BatteryReading> parse_battery_level(const std::uint8_t* data, std::size_t len) {
  if (data == nullptr || len < 1) return std::nullopt;
  const auto percent = percent_from_1(data[0]);
  if (!percent) return std::nullopt;
  BatteryReading reading;
  reading.battery_percent = percent;
  return reading;
}

}  // namespace orvik_lib::bluetooth_motion
