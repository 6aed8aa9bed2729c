/*
 * Turns statuses and taps into JSON and emits them as named events, dropping every exception, so
 * that sensor threads can report without handling errors.
 */
#include "bluetooth_motion/events.h"

#include "bluetooth_motion/texts.h"

namespace orvik_lib::bluetooth_motion {

void emit_event(const wexel::AppHandle& app, std::string_view event,
                const wexel::OrderedJson& payload) noexcept {
  if (!app.valid()) return;
  try {
    (void)app.emit(event, payload);
  } catch (...) {
    // An event that cannot be written or delivered is simply lost.
  }
}

void emit_status(const wexel::AppHandle& app, BluetoothMotionStatus status) noexcept {
  // Serializing runs before emit_event is entered and so outside its try block; an exception
  // leaving this noexcept function would end the program.
  try {
    emit_event(app, texts::kStatusEvent, serialize_bluetooth_motion_status(status));
  } catch (...) {
  }
}

void emit_motion_tap(const wexel::AppHandle& app, const DecodedTap& tap,
                     const std::string& device_id, const std::string& device_name) noexcept {
  // Guards the building of the payload, as in emit_status.
  try {
    emit_event(app, texts::kTapEvent, serialize_motion_tap_event(tap, device_id, device_name));
  } catch (...) {
  }
}

}  // namespace orvik_lib::bluetooth_motion
