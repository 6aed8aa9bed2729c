// User-facing texts, event names and fixed words of the serial wrist receiver.
#pragma once

#include <string_view>

namespace orvik_lib::motion_device {

inline constexpr std::string_view kReceiverName = "XIAO nRF52840 Sense Plus";
inline constexpr std::string_view kStateUnavailable = "腕部设备连接状态不可用";
inline constexpr std::string_view kOpenFailed = "无法打开腕部设备：{}";

inline constexpr std::string_view kMotionTapEvent = "motion-tap";
inline constexpr std::string_view kMotionDeviceStatusEvent = "motion-device-status";

// The tap line protocol.
inline constexpr std::string_view kTapMarker = "TAP";
inline constexpr std::string_view kDetectedKey = "detected_us=";
inline constexpr std::string_view kLatencyKey = "latency_ms=";
inline constexpr std::string_view kSourceKey = "source=";
inline constexpr std::string_view kDefaultSource = "motion";

// How the receiver is recognised among the serial ports.
inline constexpr std::string_view kProductNeedle = "xiao nrf52840 sense plus";
inline constexpr std::string_view kManufacturerNeedle = "seeed";
inline constexpr std::string_view kPortNameNeedle = "usbmodem";

}  // namespace orvik_lib::motion_device
