// The reader thread of an opened receiver: turns its tap lines into "motion-tap" events
// and, when it ends, reports the receiver as disconnected.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "motion_device/payloads.h"
#include "platform/serial/posix_serial_port.h"
#include "wexel/app.h"

namespace orvik_lib::motion_device {

struct ReaderInputs {
  platform_serial::SerialPort port;
  std::string port_name;
  std::shared_ptr<std::atomic<bool>> stop;     // set by the owner to end the reader
  std::shared_ptr<std::atomic<bool>> running;  // cleared by the reader as it ends
};

// Where the reader's events go. Failures of delivery are not the reader's concern.
using EventSink = std::function<void(std::string_view event, const wexel::OrderedJson& payload)>;

// Reads until `stop` is set or the port fails, hangs up or reports end-of-file. On the way
// out: clears `running`, sends the final status, then closes the port.
void run_motion_device_reader(ReaderInputs inputs, const EventSink& sink);

// The thread body: run_motion_device_reader with the application's emitter.
void motion_device_reader(const wexel::AppHandle& app, ReaderInputs inputs);

// Sends "motion-device-status" to every page; the shell's failure is returned.
wexel::Status emit_motion_device_status(const wexel::AppHandle& app, MotionDeviceStatus status);

}  // namespace orvik_lib::motion_device
