// Texts of the BlueZ backend's own errors (they fill the placeholders of the sensor
// messages).
#pragma once

namespace orvik_lib::platform::bluez::texts {

inline constexpr const char* kTimedOut = "Timeout was reached";
inline constexpr const char* kCancelled = "Operation was cancelled";
inline constexpr const char* kDeviceGone = "Device no longer available";
inline constexpr const char* kBusClosed = "Connection to the Bluetooth service closed";
inline constexpr const char* kNoReply = "No reply from the Bluetooth service";
inline constexpr const char* kAdapterGone = "Bluetooth adapter no longer available";
inline constexpr const char* kNoNotifySocket = "No notification socket in the reply";
inline constexpr const char* kNoNotifySession = "No notify session started";

}  // namespace orvik_lib::platform::bluez::texts
