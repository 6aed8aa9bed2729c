// When a key or pointer button was pressed, from the window system's time stamp of the event.
//
// The page learns of a press only when its handler runs, which on a busy machine is tens of
// milliseconds after the press. The window stamps every press as it receives it and hands
// the time to the page ahead of the event, so that a tap is timed when it happened.
//
// Two clocks meet here, each with its own type: the window system's stamp (milliseconds of
// the monotonic clock wrapped to 32 bits, as X servers and Wayland compositors stamp input)
// and the monotonic clock itself (`MonotonicTime`). Every time the shell hands to the page is
// on the monotonic clock; the page learns where its own clock stands against it.
#pragma once

#include <chrono>
#include <cstdint>

namespace wexel {

using MonotonicTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::microseconds>;

// A window system's time stamp of an input event.
struct WindowSystemStamp {
  std::uint32_t ms;
};

// The monotonic clock now.
MonotonicTime monotonic_now();

// A press stamped `stamp` by the window system, received at `now`. Answers the press time:
// the stamp when it reads as a time of the last second, else `now` (a stamp of 0, one from
// another clock, or one older than a second).
MonotonicTime press_time(WindowSystemStamp stamp, MonotonicTime now);

// A monotonic time as the page takes it: milliseconds, with fractions.
double page_form_ms(MonotonicTime time);

}  // namespace wexel
