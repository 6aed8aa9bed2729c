/*
 * Builds the JSON objects for the receiver's status and for a single tap, writing null where a
 * value is absent or cannot be expressed, so that every key is present in each object.
 */
#include "motion_device/payloads.h"

#include <cmath>

namespace orvik_lib::motion_device {

namespace {

wexel::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? wexel::OrderedJson(*text) : wexel::OrderedJson(nullptr);
}

}  // namespace

wexel::OrderedJson status_json(const MotionDeviceStatus& status) {
  wexel::OrderedJson json = wexel::OrderedJson::object();
  json["connected"] = status.connected;
  json["portName"] = optional_text(status.port_name);
  json["deviceName"] = optional_text(status.device_name);
  return json;
}

wexel::OrderedJson tap_event_json(const TapLine& tap) {
  wexel::OrderedJson json = wexel::OrderedJson::object();
  json["peakUs"] = tap.peak_us;
  json["detectedUs"] = tap.detected_us;
  // JSON has no infinity or NaN, yet parse_decimal_number accepts both, so a latency of "inf"
  // arrives here and becomes null.
  json["latencyMs"] = std::isfinite(tap.latency_ms) ? wexel::OrderedJson(tap.latency_ms)
                                                    : wexel::OrderedJson(nullptr);
  json["source"] = tap.source;
  return json;
}

}  // namespace orvik_lib::motion_device
