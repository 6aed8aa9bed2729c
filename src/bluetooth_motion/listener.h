// One listener per linked sensor: taps of a selected sensor become "motion-tap" events,
// battery values are kept up to date, and a silent sensor that is no longer connected,
// or one whose notification stream ends, is removed from the registry and the selection.
#pragma once

#include "bluetooth_motion/state.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// Opens the link's notification stream and starts the listener on a runtime thread of its
// own; returns at once. A stream that cannot be opened counts as one that ended: the
// link's stop flag is set (so that linking does not store it), and a selected sensor is
// dropped from the selection with an interrupted-link status.
void start_notification_listener(const wexel::AppHandle& app, SharedRegistry registry,
                                 BluetoothMotionConnection link, const BleTimings& timings);

}  // namespace orvik_lib::bluetooth_motion
