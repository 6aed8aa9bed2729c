#include "wexel/press_time.h"

namespace wexel {

namespace {
constexpr std::uint32_t kOldestPressMs = 1000;
}

MonotonicTime monotonic_now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::steady_clock::now());
}

MonotonicTime press_time(WindowSystemStamp stamp, MonotonicTime now) {
  const std::int64_t now_us = now.time_since_epoch().count();
  if (stamp.ms == 0 || now_us < 0) return now;
  const auto now_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now_us / 1000));
  // Unsigned arithmetic goes round the 32-bit wrap; a stamp ahead of now comes out huge.
  const std::uint32_t age_ms = now_ms - stamp.ms;
  if (age_ms > kOldestPressMs) return now;
  // The stamp counts whole milliseconds: the press lies somewhere inside that millisecond.
  const std::int64_t press_us = (now_us / 1000 - static_cast<std::int64_t>(age_ms)) * 1000 + 500;
  return press_us < now_us ? MonotonicTime(std::chrono::microseconds(press_us)) : now;
}

double page_form_ms(MonotonicTime time) {
  return static_cast<double>(time.time_since_epoch().count()) / 1000.0;
}

}  // namespace wexel
