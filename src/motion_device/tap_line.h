// The receiver's text protocol: cutting the byte stream into lines and reading tap lines.
// Plain functions over plain data; nothing here touches a port or the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_lib::motion_device {

struct TapLine {
  std::uint64_t peak_us = 0;
  std::uint64_t detected_us = 0;
  double latency_ms = 0;  // may be infinite or NaN
  std::string source;
};

// An optional "+" and one or more ASCII digits, fitting in 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);
// An optional sign, digits with an optional decimal point (a digit on at least one side),
// an optional exponent; or inf / infinity / nan in any letter case. No blanks.
std::optional<double> parse_decimal_number(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Removes Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Splits at every comma; an empty text gives one empty piece.
std::vector<std::string_view> split_pieces(std::string_view text);
// The text after "source=" of the first piece that starts with it.
std::optional<std::string_view> find_token_value(std::span<const std::string_view> pieces);

// Reads one line (without its LF). Nothing when it is not a valid tap line.
std::optional<TapLine> parse_tap_line(std::string_view line);

// Cuts a byte stream into lines: CR is ignored, LF ends a line, and a line buffer that
// already holds kMaxLine bytes is emptied (dropping the byte that overflowed it).
class LineAssembler {
 public:
  static constexpr std::size_t kMaxLine = 1024;

  LineAssembler() { line_.reserve(512); }

  // Calls on_line(std::string_view) for every completed line, in order.
  template <class OnLine>
  void feed(std::span<const std::uint8_t> bytes, OnLine&& on_line) {
    for (const std::uint8_t byte : bytes) {
      if (byte == '\r') continue;
      if (byte == '\n') {
        on_line(std::string_view(line_));
        line_.clear();
        continue;
      }
      if (line_.size() >= kMaxLine) {
        line_.clear();
        continue;
      }
      line_.push_back(static_cast<char>(byte));
    }
  }

  std::size_t pending() const { return line_.size(); }

 private:
  std::string line_;
};

}  // namespace orvik_lib::motion_device
