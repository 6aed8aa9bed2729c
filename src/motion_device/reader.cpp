#include "motion_device/reader.h"

#include <array>
#include <cstdint>
#include <span>

#include "motion_device/tap_line.h"
#include "motion_device/texts.h"

namespace orvik_lib::motion_device {

namespace {

constexpr std::size_t kReadChunk = 512;

}  // namespace

void run_motion_device_reader(ReaderInputs inputs, const EventSink& sink) {
  std::array<std::uint8_t, kReadChunk> buffer{};
  LineAssembler lines;
  const auto on_line = [&sink](std::string_view line) {
    if (auto tap = parse_tap_line(line)) sink(kMotionTapEvent, tap_event_json(*tap));
  };
  while (!inputs.stop->load()) {
    const platform_serial::ReadOutcome read = inputs.port.read(buffer);
    if (read.status == platform_serial::ReadStatus::TimedOut) continue;
    // End-of-file and hang-up end the reader just like a failed read: an unplugged
    // receiver never comes back on the same descriptor.
    if (read.status != platform_serial::ReadStatus::Data) break;
    lines.feed(std::span<const std::uint8_t>(buffer.data(), read.count), on_line);
  }
  inputs.running->store(false);
  sink(kMotionDeviceStatusEvent,
       status_json({false, inputs.port_name, std::string(kReceiverName)}));
  inputs.port.close();
}

void motion_device_reader(const wexel::AppHandle& app, ReaderInputs inputs) {
  // Emitting fails once the application shuts down; the reader carries on regardless.
  run_motion_device_reader(std::move(inputs),
                           [&app](std::string_view event, const wexel::OrderedJson& payload) {
                             (void)app.emit(event, payload);
                           });
}

wexel::Status emit_motion_device_status(const wexel::AppHandle& app, MotionDeviceStatus status) {
  return app.emit(kMotionDeviceStatusEvent, status_json(status));
}

}  // namespace orvik_lib::motion_device
