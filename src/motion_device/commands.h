#pragma once

#include "motion_device/serial_ports.h"
#include "motion_device/state.h"
#include "wexel/app.h"

namespace orvik_lib::motion_device {

// connect_motion_device (inline): replies with the receiver's MotionDeviceStatus.
wexel::Result<wexel::OrderedJson> connect_motion_device(const wexel::AppHandle& app,
                                                        MotionDeviceState& state);

// The same with the serial ports taken from `listing`.
wexel::Result<wexel::OrderedJson> connect_motion_device(const wexel::AppHandle& app,
                                                        MotionDeviceState& state,
                                                        const SerialPortListing& listing);

}  // namespace orvik_lib::motion_device
