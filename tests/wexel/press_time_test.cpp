#include "wexel/press_time.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(PressTime, TakesTheWindowSystemsStampWhenItIsARecentTimeOnTheSameClock) {
  const std::int64_t now = 5000 * kSecond + 250'700;  // 5,000,250.7 ms
  struct Case {
    const char* what;
    std::uint32_t stamp;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"pressed 40 ms ago", 5'000'210, (5'000'210) * 1000LL + 500},
      {"pressed this millisecond", 5'000'250, 5'000'250 * 1000LL + 500},
      {"no stamp", 0, now},
      {"a stamp ahead of now", 5'000'260, now},
      {"older than a second", 4'999'200, now},
      {"a stamp of another clock", 12345, now},
  };
  for (const auto& c : cases) EXPECT_EQ(wexel::press_time_us(c.stamp, now), c.expected) << c.what;
}

TEST(PressTime, ReadsAStampAcrossThe32BitWrapOfTheMonotonicClock) {
  // The monotonic clock is past 2^32 ms (49.7 days up); the stamp is its low 32 bits.
  const std::int64_t now_ms = (1LL << 32) + 30;
  const std::int64_t now = now_ms * 1000;
  EXPECT_EQ(wexel::press_time_us(static_cast<std::uint32_t>(now_ms - 50), now),
            (now_ms - 50) * 1000 + 500);
  // Just before the wrap, 20 ms before a now just after it.
  EXPECT_EQ(wexel::press_time_us(0xFFFFFFF2u, now), (now_ms - 44) * 1000 + 500);
}

TEST(PressTime, PlacesThePressOnTheWallClock) {
  EXPECT_DOUBLE_EQ(wexel::press_wall_ms(9 * kSecond, 10 * kSecond, 1'700'000'000'000'000),
                   1'699'999'999'000.0);
}

}  // namespace
