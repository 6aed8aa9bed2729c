/*
 * Finds the receiver's serial port, opens it and hands it to a reader thread. The whole attempt
 * runs under the state's lock, so two calls cannot both start a reader. While the recorded reader
 * still runs, the call is answered from the record; once it has ended, the record is dropped and
 * the ports are searched again. The stored connection and the reader share the stop and running
 * flags.
 */
#include "motion_device/commands.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "motion_device/payloads.h"
#include "motion_device/port_choice.h"
#include "motion_device/reader.h"
#include "motion_device/texts.h"
#include "platform/serial/libserialport_listing.h"
#include "platform/serial/posix_serial_port.h"
#include "wexel/text.h"

namespace orvik_lib::motion_device {

namespace {

const platform_serial::SerialSettings kReceiverSettings{115200, std::chrono::milliseconds(100)};

// Marks the state unusable when the scope is left by an exception.
class PoisonOnUnwind {
 public:
  // Comparing counts, rather than testing for any exception in flight, keeps a guard created
  // during another unwinding from poisoning the state: 1 at entry and 1 at exit is a normal exit.
  explicit PoisonOnUnwind(bool& poisoned)
      : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int exceptions_;
};

}  // namespace

wexel::Result<wexel::OrderedJson> connect_motion_device(const wexel::AppHandle& app,
                                                        MotionDeviceState& state) {
  static const platform_serial::LibSerialPortListing system_ports;
  return connect_motion_device(app, state, system_ports);
}

wexel::Result<wexel::OrderedJson> connect_motion_device(const wexel::AppHandle& app,
                                                        MotionDeviceState& state,
                                                        const SerialPortListing& listing) {
  std::lock_guard lock(state.lock);
  if (state.poisoned) return wexel::err(std::string(kStateUnavailable));
  // Declared after the lock guard, so it is destroyed first and writes the flag while the lock is
  // still held. Returning an error does not poison the state.
  PoisonOnUnwind poison(state.poisoned);

  if (state.connection) {
    if (state.connection->running->load()) {
      return status_json({true, state.connection->port_name, std::string(kReceiverName)});
    }
    state.connection->stop->store(true);
    state.connection.reset();
  }

  auto ports = listing.list_ports();
  if (!ports) return wexel::err(std::move(ports).error());
  const auto chosen = choose_receiver_port(*ports);
  // Finding no receiver is a normal reply with connected false, not an error.
  if (!chosen) return status_json({false, std::nullopt, std::nullopt});

  auto port = platform_serial::SerialPort::open(chosen->name, kReceiverSettings);
  if (!port) return wexel::err(wexel::format_text(kOpenFailed, {port.error()}));

  auto stop = std::make_shared<std::atomic<bool>>(false);
  // Set before the thread starts, so a call that follows at once does not mistake the new
  // connection for an ended one.
  auto running = std::make_shared<std::atomic<bool>>(true);
  auto inputs = std::make_shared<ReaderInputs>(
      ReaderInputs{std::move(port).value(), chosen->name, stop, running});
  app.runtime().spawn_thread("motion-reader",
                             [app, inputs] { motion_device_reader(app, std::move(*inputs)); });
  state.connection = MotionDeviceConnection{chosen->name, stop, running};

  const MotionDeviceStatus status{true, chosen->name, chosen->device_name};
  (void)emit_motion_device_status(app, status);
  return status_json(status);
}

}  // namespace orvik_lib::motion_device
