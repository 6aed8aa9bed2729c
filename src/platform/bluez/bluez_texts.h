// Texts of the BlueZ backend's own errors (they fill the placeholders of the sensor
// messages). They say in the user's words what happened and what to do; the service's own
// wording of a failure goes to the log.
#pragma once

namespace orvik_lib::platform::bluez::texts {

inline constexpr const char* kTimedOut = "蓝牙设备没有及时回应，请确认设备已打开并靠近电脑后重试";
inline constexpr const char* kCancelled = "操作已取消";
inline constexpr const char* kDeviceGone = "这台蓝牙设备已不可用，请确认设备已打开";
inline constexpr const char* kBusClosed = "与蓝牙服务的连接已断开，请重试";
inline constexpr const char* kNoReply = "蓝牙服务没有回应，请重试";
inline constexpr const char* kAdapterGone = "蓝牙适配器已被移除";
inline constexpr const char* kNoNotifySocket = "蓝牙服务没有给出数据通道，请重试";
inline constexpr const char* kNoNotifySession = "这项数据尚未开启接收";
inline constexpr const char* kServiceNotRunning =
    "这台电脑的蓝牙服务没有运行，请开启系统的蓝牙服务后重试";
inline constexpr const char* kNotAllowed = "没有使用蓝牙的权限，请在系统设置中允许后重试";
inline constexpr const char* kPoweredOff = "电脑的蓝牙已关闭，请在系统设置中打开蓝牙后重试";
inline constexpr const char* kBusy = "蓝牙正忙，请稍后重试";
inline constexpr const char* kFailed = "蓝牙通信失败，请确认设备已打开并靠近电脑后重试";

// Log line of a failure (the service's own words).
inline constexpr const char* kLogWhat = "Bluetooth service call";

}  // namespace orvik_lib::platform::bluez::texts
