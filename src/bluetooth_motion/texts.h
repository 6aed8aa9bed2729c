// Every user-facing text of the Bluetooth wrist sensors, in one place.
#pragma once

#include <string_view>

namespace orvik_lib::bluetooth_motion::texts {

// Events.
inline constexpr std::string_view kStatusEvent = "bluetooth-motion-status";
inline constexpr std::string_view kTapEvent = "motion-tap";

// Statuses.
inline constexpr std::string_view kSelectedUnavailable = "已选设备当前不可用";
inline constexpr std::string_view kSensorDisconnected = "腕部传感器连接已断开";
inline constexpr std::string_view kLinkInterrupted = "设备通信中断：{}";

// Scan.
inline constexpr std::string_view kAdapterReadFailed = "无法读取蓝牙适配器：{}";
inline constexpr std::string_view kNoAdapter = "电脑没有可用的蓝牙适配器";
inline constexpr std::string_view kInvalidProtocolUuid = "蓝牙协议标识无效：{}";
inline constexpr std::string_view kScanStartFailed = "无法扫描蓝牙设备：{}";
inline constexpr std::string_view kPeripheralListFailed = "无法读取蓝牙设备：{}";
inline constexpr std::string_view kPeripheralPropertiesFailed = "无法读取蓝牙设备信息：{}";
inline constexpr std::string_view kScanTimedOut =
    "蓝牙扫描超时；首次使用请在系统提示中点「允许」，并确认系统蓝牙已打开";
inline constexpr std::string_view kNameFromShortId = "VX Sensor {}";
inline constexpr std::string_view kFallbackName = "VX 腕部传感器";

// Linking.
inline constexpr std::string_view kConnectionStateFailed = "无法读取 {} 的连接状态：{}";
inline constexpr std::string_view kConnectFailed = "无法连接 {}：{}；首次尝试：{}";
inline constexpr std::string_view kReconnectFailed = "无法重新连接 {}：{}；首次读取动作服务：{}";
inline constexpr std::string_view kDiscoverFailed = "无法读取 {} 的动作服务：{}；首次尝试：{}";
inline constexpr std::string_view kOldFirmware = "{} 仍是旧固件，请重新烧录后再连接";
inline constexpr std::string_view kNoSelectionFeature = "{} 缺少设备选择功能，请重新烧录后再连接";

// Selection.
inline constexpr std::string_view kNoSensorChosen = "请先选择腕部传感器";
inline constexpr std::string_view kSensorNotFound = "没有找到这台腕部传感器，请确认开关已打开";
inline constexpr std::string_view kNoMotionLink = "这台设备无法建立动作数据连接";
inline constexpr std::string_view kSelectionWriteFailed = "无法设置 {}：{}";
inline constexpr std::string_view kMotionSubscribeFailed = "无法接收 {} 的动作：{}";
inline constexpr std::string_view kPairRequired = "请分别选择左手和右手的两台设备";

}  // namespace orvik_lib::bluetooth_motion::texts
