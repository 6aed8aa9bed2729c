/*
 * Parses one line of text from the receiver into a TapLine, or into nothing when a required part
 * is absent or malformed. parse_tap_line checks the UTF-8 first, because the trimming after it
 * decodes characters without checking them, and then splits the line at commas. The marker and the
 * peak time have fixed places, while the detection time, latency and source are found by their key
 * prefixes in any order. The pieces are views into the caller's line; the source is copied into
 * the result.
 */
#include "motion_device/tap_line.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "motion_device/texts.h"

namespace orvik_lib::motion_device {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The second argument must already be lower case, since only the first is folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower_ascii(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// These are the characters with Unicode's White_Space property, so a no-break space (0xA0) is
// trimmed as well.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Length of the UTF-8 sequence that starts with `lead` (valid text assumed).
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const std::uint8_t lead = byte_at(s, i);
  if (len == 1) return lead;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E3 80 80 the value goes from 0x3 to 0xC0 to 0x3000.
  char32_t c = lead & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (byte_at(s, i + k) & 0x3F);
  return c;
}

const locale_t& c_locale() {
  // Created once on first use and kept for the life of the process.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// With a repeated key the first piece wins. A key with nothing after it gives an empty value,
// which differs from no value.
std::optional<std::string_view> first_value(std::span<const std::string_view> pieces,
                                            std::string_view key) {
  for (const std::string_view piece : pieces) {
    if (piece.starts_with(key)) return piece.substr(key.size());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  // One leading plus is accepted. A lone "+" then fails as empty, and "++5" fails at its second
  // plus.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the value cannot wrap. At 1844674407370955161 a next digit of 5
    // just reaches the maximum, while a 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_decimal_number(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view body = text.substr(i);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();

  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass and "." does
  // not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  // Anything left over rejects the text, including trailing spaces and hexadecimal forms such as
  // "0x10", whose prefix strtod would take.
  if (i != text.size()) return std::nullopt;

  // The grammar is checked above; strtod in the C locale does the correctly rounded
  // conversion (overflow gives an infinity, underflow zero) whatever locale the process
  // has set.
  const std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, c_locale());
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t lead = byte_at(s, i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      if (lead == 0xF0) low = 0x90;   // no overlong forms
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; this check also keeps the reads below
    // in bounds.
    if (s.size() - i < len) return false;
    const std::uint8_t second = byte_at(s, i + 1);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((byte_at(s, i + k) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = sequence_length(byte_at(s, begin));
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, so the last character is decoded whole.
    std::size_t start = end - 1;
    while (start > begin && (byte_at(s, start) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(s, start, end - start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Empty pieces are kept so that positions do not shift: "a,,b" gives three pieces, and an empty
// text gives one empty piece.
std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

std::optional<std::string_view> find_token_value(std::span<const std::string_view> pieces) {
  return first_value(pieces, kSourceKey);
}

std::optional<TapLine> parse_tap_line(std::string_view line) {
  if (!is_valid_utf8(line)) return std::nullopt;
  // Only the ends of the line are trimmed, so a space after a comma stays in its piece and makes a
  // number there fail.
  const std::vector<std::string_view> pieces = split_pieces(trim_white_space(line));
  if (pieces.size() < 2 || pieces[0] != kTapMarker) return std::nullopt;
  const auto peak = parse_unsigned_decimal(pieces[1]);
  if (!peak) return std::nullopt;
  const auto detected_text = first_value(pieces, kDetectedKey);
  if (!detected_text) return std::nullopt;
  const auto detected = parse_unsigned_decimal(*detected_text);
  if (!detected) return std::nullopt;
  const auto latency_text = first_value(pieces, kLatencyKey);
  if (!latency_text) return std::nullopt;
  const auto latency = parse_decimal_number(*latency_text);
  if (!latency) return std::nullopt;
  const auto source = find_token_value(pieces);
  // The default applies only when the source key is absent; a key with an empty value gives an
  // empty source.
  return TapLine{*peak, *detected, *latency, std::string(source.value_or(kDefaultSource))};
}

}  // namespace orvik_lib::motion_device
