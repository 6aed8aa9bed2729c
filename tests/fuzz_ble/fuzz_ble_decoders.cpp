// Fuzz target for one of the sensor decoders (chosen by FUZZ_DECODER at build time). Besides
// running without a crash or sanitizer report, every decoded value must keep its rules.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bluetooth_motion/protocol.h"

namespace bm = orvik_lib::bluetooth_motion;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

[[maybe_unused]] void check_reading(const std::optional<bm::BatteryReading>& r) {
  if (!r) return;
  if (r->battery_percent) check(*r->battery_percent <= 100);
  if (r->battery_millivolts)
    check(*r->battery_millivolts >= 2500 && *r->battery_millivolts <= 4500);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is reported.
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint8_t* p = bytes.empty() ? nullptr : bytes.data();
#if FUZZ_DECODER == 1
  if (auto info = bm::parse_manufacturer_data(p, size)) {
    check(size >= 6 && p[0] == 'V' && p[1] == 'X');
    if (info->battery_percent) check(*info->battery_percent <= 100);
    if (info->battery_millivolts) check(size >= 9 && (p[8] & 0x04) != 0);
    check(info->charging.has_value() == info->external_power.has_value());
  }
#elif FUZZ_DECODER == 2
  if (auto tap = bm::parse_motion_packet(p, size)) {
    check(size >= 16);
    check(tap->source == "clap" || tap->source == "punch");
    const std::uint32_t elapsed = tap->detected_us - tap->peak_us;
    check(tap->latency_ms == static_cast<double>(elapsed) / 1000.0);
    if (tap->battery_percent) check(*tap->battery_percent >= 1 && *tap->battery_percent <= 100);
  }
#elif FUZZ_DECODER == 3
  auto reading = bm::parse_status_packet(p, size);
  check_reading(reading);
  if (reading) check(reading->battery_millivolts && reading->charging && reading->external_power);
#elif FUZZ_DECODER == 4
  auto reading = bm::parse_battery_level(p, size);
  check_reading(reading);
  if (reading) check(reading->battery_percent && *reading->battery_percent >= 1);
#else
#error "FUZZ_DECODER must be 1 to 4"
#endif
  return 0;
}
