// When a key or pointer button was pressed, from the window system's time stamp of the event.
//
// The page learns of a press only when its handler runs, which on a busy machine is tens of
// milliseconds after the press. The window stamps every press as it receives it and hands
// the time to the page ahead of the event, so that a tap is timed when it happened.
#pragma once

#include <cstdint>

namespace wexel {

// A press stamped `event_ms` by the window system (milliseconds on the monotonic clock,
// wrapped to 32 bits, as X servers and Wayland compositors stamp input), received at
// `now_us` (microseconds on the monotonic clock). Answers the press time in microseconds on
// the monotonic clock: the stamp when it reads as a time of the last second, else `now_us`
// (a stamp of 0, one from another clock, or one older than a second).
std::int64_t press_time_us(std::uint32_t event_ms, std::int64_t now_us);

// The same press on the wall clock, in milliseconds since the epoch, given the two clocks'
// readings at one moment.
double press_wall_ms(std::int64_t press_us, std::int64_t now_us, std::int64_t wall_now_us);

}  // namespace wexel
