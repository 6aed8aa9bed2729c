// Managed state of the Bluetooth LE wrist sensors.
#pragma once

#include <memory>

#include "wexel/runtime.h"

namespace orvik_lib::bluetooth_motion {

struct BluetoothMotionInner {};

struct BluetoothMotionState {
  std::shared_ptr<wexel::AsyncMutex> lock = std::make_shared<wexel::AsyncMutex>();
  std::shared_ptr<BluetoothMotionInner> inner = std::make_shared<BluetoothMotionInner>();
};

}  // namespace orvik_lib::bluetooth_motion
