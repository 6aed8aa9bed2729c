// The one background task that, while a selection stands, tells every linked sensor once
// per cycle whether it is selected and refreshes the stored battery values.
#pragma once

#include "bluetooth_motion/state.h"
#include "wexel/app.h"

namespace orvik_lib::bluetooth_motion {

// Starts heartbeat_task on a runtime thread of its own and returns at once.
void start_heartbeat(const wexel::AppHandle& app, SharedRegistry registry, StopFlag stop,
                     const BleTimings& timings);

// The task body; ends when `stop` is set (looked at before each pause) or when it finds
// the selection empty.
void heartbeat_task(const wexel::AppHandle& app, const SharedRegistry& registry,
                    const StopFlag& stop, const BleTimings& timings);

}  // namespace orvik_lib::bluetooth_motion
