#include "wexel/press_time.h"

namespace wexel {

namespace {
constexpr std::uint32_t kOldestPressMs = 1000;
}

std::int64_t press_time_us(std::uint32_t event_ms, std::int64_t now_us) {
  if (event_ms == 0 || now_us < 0) return now_us;
  const auto now_ms = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now_us / 1000));
  // Unsigned arithmetic goes round the 32-bit wrap; a stamp ahead of now comes out huge.
  const std::uint32_t age_ms = now_ms - event_ms;
  if (age_ms > kOldestPressMs) return now_us;
  // The stamp counts whole milliseconds: the press lies somewhere inside that millisecond.
  const std::int64_t press_us = (now_us / 1000 - static_cast<std::int64_t>(age_ms)) * 1000 + 500;
  return press_us < now_us ? press_us : now_us;
}

double press_wall_ms(std::int64_t press_us, std::int64_t now_us, std::int64_t wall_now_us) {
  return static_cast<double>(wall_now_us - (now_us - press_us)) / 1000.0;
}

}  // namespace wexel
