// Fire-and-forget events to every page. A failure to build or deliver one, also after
// the application has begun to shut down, is dropped and the caller goes on.
#pragma once

#include <string>
#include <string_view>

#include "bluetooth_motion/status.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

void emit_event(const wexel::AppHandle& app, std::string_view event,
                const wexel::OrderedJson& payload) noexcept;

// "bluetooth-motion-status". Never call it with the registry locked.
void emit_status(const wexel::AppHandle& app, BluetoothMotionStatus status) noexcept;

// "motion-tap" for a tap of a BLE sensor.
void emit_motion_tap(const wexel::AppHandle& app, const DecodedTap& tap,
                     const std::string& device_id, const std::string& device_name) noexcept;

}  // namespace orvik_lib::bluetooth_motion
