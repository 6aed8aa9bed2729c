#include "motion_device/commands.h"

namespace orvik_lib::motion_device {

wexel::Result<wexel::OrderedJson> connect_motion_device(const wexel::AppHandle&,
                                                        MotionDeviceState&) {
  return wexel::err("connect_motion_device is not available in this build");
}

}  // namespace orvik_lib::motion_device
