/*
 * Checks how a window system's 32-bit millisecond stamp becomes a monotonic time, and how such a
 * time is turned into milliseconds for the page. Each case passes its own now, so no real clock is
 * read. A usable stamp gives the middle of its millisecond; otherwise the result is now itself.
 */
#include "wexel/press_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using wexel::MonotonicTime;
using wexel::WindowSystemStamp;

MonotonicTime at_us(std::int64_t us) { return MonotonicTime(std::chrono::microseconds(us)); }

constexpr std::int64_t kSecond = 1'000'000;

TEST(PressTime, TakesTheWindowSystemsStampWhenItIsARecentTimeOnTheSameClock) {
  const MonotonicTime now = at_us(5000 * kSecond + 250'700);  // 5,000,250.7 ms
  struct Case {
    const char* what;
    std::uint32_t stamp;
    MonotonicTime expected;
  };
  // Stamp 5,000,210 is 40.7 ms old and becomes 5,000,210.5 ms. Stamp 4,999,200 is 1,050.7 ms old,
  // past the one-second limit, so now is returned.
  const Case cases[] = {
      {"pressed 40 ms ago", 5'000'210, at_us(5'000'210 * 1000LL + 500)},
      {"pressed this millisecond", 5'000'250, at_us(5'000'250 * 1000LL + 500)},
      {"no stamp", 0, now},
      {"a stamp ahead of now", 5'000'260, now},
      {"older than a second", 4'999'200, now},
      {"a stamp of another clock", 12345, now},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wexel::press_time(WindowSystemStamp{c.stamp}, now), c.expected) << c.what;
  }
}

TEST(PressTime, ReadsAStampAcrossThe32BitWrapOfTheMonotonicClock) {
  // The monotonic clock is past 2^32 ms (49.7 days up); the stamp is its low 32 bits.
  const std::int64_t now_ms = (1LL << 32) + 30;
  const MonotonicTime now = at_us(now_ms * 1000);
  // The cast keeps 2^32 - 20, while now's low bits are only 30; the age must still come out as 50
  // ms.
  EXPECT_EQ(wexel::press_time(WindowSystemStamp{static_cast<std::uint32_t>(now_ms - 50)}, now),
            at_us((now_ms - 50) * 1000 + 500));
  // Just before the wrap, 20 ms before a now just after it.
  EXPECT_EQ(wexel::press_time(WindowSystemStamp{0xFFFFFFF2u}, now),
            at_us((now_ms - 44) * 1000 + 500));
}

TEST(PressTime, HandsThePageMillisecondsOfTheMonotonicClock) {
  // The microseconds survive as a fraction: 9,001,234 us is 9,001.234 ms.
  EXPECT_DOUBLE_EQ(wexel::page_form_ms(at_us(9 * kSecond + 1'234)), 9'001.234);
}

}  // namespace
