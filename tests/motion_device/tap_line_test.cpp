#include "motion_device/tap_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "motion_device/payloads.h"

namespace orvik_lib::motion_device {
namespace {

// The payload a line produces, or "" when it produces none.
std::string payload_of(std::string_view line) {
  const auto tap = parse_tap_line(line);
  return tap ? tap_event_json(*tap).dump() : "";
}

struct LineCase {
  std::string line;
  std::string payload;
};

TEST(TapLine, LinesAndTheirPayloads) {
  const std::vector<LineCase> cases = {
      {"TAP,123456,detected_us=123789,latency_ms=0.333,source=clap",
       R"({"peakUs":123456,"detectedUs":123789,"latencyMs":0.333,"source":"clap"})"},
      // Keys in any order, source defaulted.
      {"TAP,123456,latency_ms=0.5,detected_us=123900",
       R"({"peakUs":123456,"detectedUs":123900,"latencyMs":0.5,"source":"motion"})"},
      // An empty source stays empty.
      {"TAP,1,detected_us=2,latency_ms=3,source=",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":3.0,"source":""})"},
      {"TAP,+1,detected_us=+2,latency_ms=-3",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":-3.0,"source":"motion"})"},
      // Non-finite latencies are written as null.
      {"TAP,1,detected_us=2,latency_ms=inf",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":null,"source":"motion"})"},
      {"TAP,1,detected_us=2,latency_ms=-Infinity",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":null,"source":"motion"})"},
      {"TAP,1,detected_us=2,latency_ms=NaN",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":null,"source":"motion"})"},
      {"TAP,1,detected_us=2,latency_ms=1e400",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":null,"source":"motion"})"},
      {"TAP,18446744073709551615,detected_us=2,latency_ms=3",
       R"({"peakUs":18446744073709551615,"detectedUs":2,"latencyMs":3.0,"source":"motion"})"},
      // Only the first piece of a key counts; other pieces are ignored.
      {"TAP,1,x=y,detected_us=2,detected_us=9,latency_ms=.5,latency_ms=7,source=a,source=b",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":0.5,"source":"a"})"},
      // White space around the whole line goes, including non-ASCII white space; the
      // source keeps everything up to the trimmed end, commas excluded.
      {" \t\u3000TAP,1,detected_us=2,latency_ms=3,source=左 手\u00a0 ",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":3.0,"source":"左 手"})"},
      {"TAP,1,detected_us=2,latency_ms=2.5E-1,source=punch",
       R"({"peakUs":1,"detectedUs":2,"latencyMs":0.25,"source":"punch"})"},

      {"TAP,1,detected_us=2", ""},                // no latency
      {"TAP,1,latency_ms=3", ""},                 // no detection time
      {"TAP, 1,detected_us=2,latency_ms=3", ""},  // blank inside piece 2
      {"TAP ,1,detected_us=2,latency_ms=3", ""},  // blank after the marker
      {"tap,1,detected_us=2,latency_ms=3", ""},
      {"TAP,-1,detected_us=2,latency_ms=3", ""},
      {"TAP,18446744073709551616,detected_us=2,latency_ms=3", ""},
      {"TAP,1,detected_us=x,detected_us=5,latency_ms=3", ""},
      {"TAP,1,detected_us=2,latency_ms=", ""},
      {"TAP,1,detected_us=2,latency_ms=0x10", ""},
      {"TAP,1,detected_us=2,latency_ms= 3", ""},
      {"TAP,1,detected_us=,latency_ms=3", ""},
      {"TAP,,detected_us=2,latency_ms=3", ""},
      {"TAP", ""},
      {"", ""},
      {"TAP,1,detected_us=2,latency_ms=3,source=\xff", ""},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(payload_of(c.line), c.payload) << c.line;
}

TEST(TapLine, UnsignedDecimal) {
  EXPECT_EQ(parse_unsigned_decimal("0"), 0u);
  EXPECT_EQ(parse_unsigned_decimal("+007"), 7u);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-0", "1 ", " 1", "1.0", "1e3", "99999999999999999999", "++1"}) {
    EXPECT_FALSE(parse_unsigned_decimal(bad)) << bad;
  }
}

TEST(TapLine, DecimalNumber) {
  const std::vector<std::pair<const char*, double>> good = {
      {"1", 1.0},      {"-1.5", -1.5},    {"+.5", 0.5},    {"5.", 5.0},  {"1e3", 1000},
      {"1E-3", 0.001}, {"2.5e+2", 250.0}, {"1e-400", 0.0}, {"0.1", 0.1},
  };
  for (const auto& [text, value] : good) EXPECT_EQ(parse_decimal_number(text), value) << text;
  for (const char* word : {"inf", "INF", "+Infinity", "-inf"}) {
    const auto v = parse_decimal_number(word);
    ASSERT_TRUE(v) << word;
    EXPECT_TRUE(std::isinf(*v)) << word;
  }
  ASSERT_TRUE(parse_decimal_number("nAn"));
  EXPECT_TRUE(std::isnan(*parse_decimal_number("nAn")));
  for (const char* bad : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", "1,5", " 1", "1 ", "infin",
                          "0x1p3", "1_000", "--1"}) {
    EXPECT_FALSE(parse_decimal_number(bad)) << bad;
  }
}

TEST(TapLine, Utf8Validation) {
  for (const char* good : {"", "abc", "\u00e9", "\u4e2d", "\U0001F600", "\xf4\x8f\xbf\xbf"}) {
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  }
  // Lone continuation, overlong forms, surrogates, beyond U+10FFFF, truncated sequences.
  for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xf5\x80\x80\x80", "\xe4\xb8", "a\xc3"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

// Feeds `chunks` one after another and returns the lines that came out.
std::vector<std::string> assemble(const std::vector<std::string>& chunks) {
  LineAssembler assembler;
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    assembler.feed(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()),
                   [&](std::string_view line) { lines.emplace_back(line); });
  }
  return lines;
}

TEST(LineAssembler, CarriageReturnsAndChunkBoundaries) {
  EXPECT_EQ(assemble({"a\r\nb\n", "\r\r\n", "T\rA", "P\n", "tail"}),
            (std::vector<std::string>{"a", "b", "", "TAP"}));
}

TEST(LineAssembler, LengthLimit) {
  const std::string limit(LineAssembler::kMaxLine, 'x');
  EXPECT_EQ(assemble({limit + "\r\n"}), std::vector<std::string>{limit});
  // One byte over: the line is lost entirely (an empty line is left).
  EXPECT_EQ(assemble({limit + "y\n"}), std::vector<std::string>{""});
  // 1500 bytes: only the last 475 arrive, as a line of their own.
  std::string long_line(1025, 'a');
  long_line += std::string(475, 'b');
  EXPECT_EQ(assemble({long_line.substr(0, 700), long_line.substr(700), "\n"}),
            std::vector<std::string>{std::string(475, 'b')});
}

TEST(LineAssembler, BadLinesDoNotDisturbLaterOnes) {
  const auto lines =
      assemble({"TAP,\xff\xfe\n", "garbage,,,\n", "TAP,5,detected_us=6,latency_ms=1\r\n"});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(parse_tap_line(lines[0]));
  EXPECT_FALSE(parse_tap_line(lines[1]));
  ASSERT_TRUE(parse_tap_line(lines[2]));
  EXPECT_EQ(parse_tap_line(lines[2])->peak_us, 5u);
}

}  // namespace
}  // namespace orvik_lib::motion_device
