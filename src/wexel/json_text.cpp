#include "wexel/json_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wexel/json.h"

namespace wexel::json_text {

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes a string may hold as they are: printable ASCII other than '"' and '\\'.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// Reads the text in [p, end) one value, one key or one separator at a time.
class Scanner {
 public:
  Scanner(const char* p, const char* end) : p_(p), end_(end) {}

  const char* at() const { return p_; }
  bool done() const { return p_ == end_; }

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A string token starting at '"'; on success p_ is past its closing quote.
  bool string() {
    if (!take('"')) return false;
    for (;;) {
      while (p_ != end_ && kPlain.plain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x20) {
        return false;
      } else if (!utf8()) {
        return false;
      }
    }
  }

  // One value that nests arrays and objects at most `max_depth` deep; they are followed
  // with a stack, not recursion.
  bool value(std::size_t max_depth) {
    std::vector<char> open;  // '{' or '[' for each container entered
    for (;;) {
      skip_space();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        if (open.size() >= max_depth) return false;
        ++p_;
        skip_space();
        if (take(c == '{' ? '}' : ']')) {
          // empty: a complete value
        } else {
          open.push_back(c);
          if (c == '{' && !key()) return false;
          continue;
        }
      } else if (c == '"') {
        if (!string()) return false;
      } else if (c == '-' || is_digit(c)) {
        if (!number()) return false;
      } else if (!literal()) {
        return false;
      }
      // After a complete value: close containers or go on with the next element.
      for (;;) {
        if (open.empty()) return true;
        skip_space();
        if (p_ == end_) return false;
        if (*p_ == ',') {
          ++p_;
          if (open.back() == '{' && !key()) return false;
          break;
        }
        if (*p_ != (open.back() == '{' ? '}' : ']')) return false;
        ++p_;
        open.pop_back();
      }
    }
  }

 private:
  const char* p_;
  const char* end_;

  // A member's key and its colon.
  bool key() {
    skip_space();
    if (!string()) return false;
    skip_space();
    return take(':');
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_value(p_[i]);
      if (h < 0) return false;
      out = out * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }

  bool escape() {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    const char e = *p_++;
    if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
        e == 't')
      return true;
    if (e != 'u') return false;
    unsigned code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate on its own
    if (code >= 0xD800 && code <= 0xDBFF) {
      // A high surrogate must be followed by an escaped low one.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      unsigned low = 0;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    }
    return true;
  }

  // One UTF-8 sequence of two to four bytes, by the ranges of RFC 3629.
  bool utf8() {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto in = [](unsigned char x, unsigned lo, unsigned hi) { return x >= lo && x <= hi; };
    const unsigned char c = b(0);
    std::ptrdiff_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(c, 0xC2, 0xDF)) {
      n = 2;
    } else if (in(c, 0xE0, 0xEF)) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < n) return false;
    if (!in(b(1), lo, hi)) return false;
    for (std::ptrdiff_t i = 2; i < n; ++i)
      if (!in(b(i), 0x80, 0xBF)) return false;
    p_ += n;
    return true;
  }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool number() {
    const char* start = p_;
    take('-');
    if (take('0')) {
      // no more integer digits after a leading zero
    } else if (!digits()) {
      return false;
    }
    bool whole = true;
    if (take('.')) {
      whole = false;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    // The JSON reader refuses a number too large for a double; a whole number of up to
    // 300 digits is never one.
    if (whole && p_ - start <= 300) return true;
    const std::string token(start, p_);
    return std::isfinite(std::strtod(token.c_str(), nullptr));
  }

  bool literal() {
    for (const std::string_view word : {"true", "false", "null"}) {
      if (static_cast<std::size_t>(end_ - p_) >= word.size() &&
          std::memcmp(p_, word.data(), word.size()) == 0) {
        p_ += word.size();
        return true;
      }
    }
    return false;
  }
};

// The end of the string token that starts with the quote at `p` (past its closing quote).
// The text is valid JSON: the closing quote is the first one with an even number of
// backslashes before it.
const char* string_end(const char* p, const char* end) {
  const char* s = p + 1;
  for (;;) {
    const char* q =
        static_cast<const char*>(std::memchr(s, '"', static_cast<std::size_t>(end - s)));
    std::size_t slashes = 0;
    while (q - slashes > p + 1 && q[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
    s = q + 1;
    if (slashes % 2 == 0) return s;
  }
}

// Quotes and brackets: what a walk over a container needs to see of it.
struct BracketBytes {
  bool is[256] = {};
  constexpr BracketBytes() {
    for (const char c : {'"', '{', '[', '}', ']'}) is[static_cast<unsigned char>(c)] = true;
  }
};
constexpr BracketBytes kBrackets;

// Past the container that starts at `p` (valid JSON): strings skipped whole, brackets
// counted, every other byte passed over in a tight loop.
const char* container_end(const char* p, const char* end) {
  std::size_t depth = 0;
  for (;;) {
    while (!kBrackets.is[static_cast<unsigned char>(*p)]) ++p;
    switch (*p) {
      case '"':
        p = string_end(p, end);
        continue;
      case '{':
      case '[':
        ++depth;
        break;
      default:
        if (--depth == 0) return p + 1;
    }
    ++p;
  }
}

// Whether one of the eight bytes in `v` has its high bit set.
inline bool any_high(std::uint64_t v) { return (v & 0x8080808080808080ULL) != 0; }

// Walks valid JSON text compactly, in ASCII: `sink.bytes(p, n)` for text kept as it is,
// `sink.escape(code)` for each UTF-16 code unit of a character outside ASCII.
template <class Sink>
void walk_ascii(std::string_view json, Sink& sink) {
  const char* p = json.data();
  const char* end = p + json.size();
  while (p != end) {
    if (*p == '"') {
      const char* s_end = string_end(p, end);
      // Runs of ASCII are kept; each other character becomes one or two escapes.
      const char* run = p;
      while (p != s_end) {
        while (s_end - p >= 8) {
          std::uint64_t v;
          std::memcpy(&v, p, 8);
          if (any_high(v)) break;
          p += 8;
        }
        while (p != s_end && static_cast<unsigned char>(*p) < 0x80) ++p;
        if (p == s_end) break;
        sink.bytes(run, static_cast<std::size_t>(p - run));
        const auto b = [&](int i) {
          return static_cast<unsigned>(static_cast<unsigned char>(p[i]));
        };
        unsigned code = 0;
        if (b(0) < 0xE0) {
          code = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
          p += 2;
        } else if (b(0) < 0xF0) {
          code = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
          p += 3;
        } else {
          code =
              ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
          p += 4;
        }
        if (code >= 0x10000) {
          code -= 0x10000;
          sink.escape(0xD800 + (code >> 10));
          sink.escape(0xDC00 + (code & 0x3FF));
        } else {
          sink.escape(code);
        }
        run = p;
      }
      sink.bytes(run, static_cast<std::size_t>(p - run));
      continue;
    }
    // Outside strings: everything but white space is kept.
    const char* run = p;
    while (p != end && *p != '"' && !is_space(*p)) ++p;
    sink.bytes(run, static_cast<std::size_t>(p - run));
    while (p != end && is_space(*p)) ++p;
  }
}

struct Counter {
  std::size_t size = 0;
  void bytes(const char*, std::size_t n) { size += n; }
  void escape(unsigned) { size += 6; }
};

struct Writer {
  char* out;
  void bytes(const char* p, std::size_t n) {
    std::memcpy(out, p, n);
    out += n;
  }
  void escape(unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    *out++ = '\\';
    *out++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(code >> shift) & 0xF];
  }
};

std::string decode_key(const char* from, const char* to) {
  const std::string_view token(from, static_cast<std::size_t>(to - from));
  // Without escapes the key is the text between the quotes.
  if (token.find('\\') == std::string_view::npos)
    return std::string(token.substr(1, token.size() - 2));
  return Json::parse(token).get<std::string>();
}

}  // namespace

std::optional<Members> object_members(std::string_view text, std::size_t max_depth) {
  if (max_depth == 0) return std::nullopt;
  const char* p = text.data();
  const char* end = p + text.size();
  if (text.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  Scanner s(p, end);
  s.skip_space();
  if (!s.take('{')) return std::nullopt;
  Members members;
  s.skip_space();
  if (!s.take('}')) {
    for (;;) {
      s.skip_space();
      const char* key_start = s.at();
      if (!s.string()) return std::nullopt;
      const char* key_end = s.at();
      s.skip_space();
      if (!s.take(':')) return std::nullopt;
      s.skip_space();
      const char* value_start = s.at();
      if (!s.value(max_depth - 1)) return std::nullopt;
      members.emplace_back(
          decode_key(key_start, key_end),
          std::string_view(value_start, static_cast<std::size_t>(s.at() - value_start)));
      s.skip_space();
      if (s.take(',')) continue;
      if (s.take('}')) break;
      return std::nullopt;
    }
  }
  s.skip_space();
  if (!s.done()) return std::nullopt;
  return members;
}

namespace {

// Counts what format_pretty writes.
struct PrettyCounter {
  std::size_t size = 0;
  void put(const char*, std::size_t n) { size += n; }
  void put(char) { ++size; }
  void indent(int depth) { size += 1 + static_cast<std::size_t>(depth) * 2; }
};

// Writes it from `out` on (where there is room for all of it).
struct PrettyWriter {
  char* out;
  void put(const char* p, std::size_t n) {
    std::memcpy(out, p, n);
    out += n;
  }
  void put(char c) { *out++ = c; }
  void indent(int depth) {
    *out++ = '\n';
    const auto n = static_cast<std::size_t>(depth) * 2;
    std::memset(out, ' ', n);
    out += n;
  }
};

// Bytes that end a number or a literal.
struct ScalarEnds {
  bool is[256] = {};
  constexpr ScalarEnds() {
    for (const char c : {',', ']', '}', ' ', '\n', '\r', '\t'})
      is[static_cast<unsigned char>(c)] = true;
  }
};
constexpr ScalarEnds kScalarEnds;

// The valid JSON text `json` formatted at `depth` (see append_pretty), handed to `sink` a
// token and a line break at a time.
template <class Sink>
void format_pretty(std::string_view json, int depth, Sink& sink) {
  const char* p = json.data();
  const char* end = p + json.size();
  const auto next_token = [&](const char* q) {
    while (q != end && is_space(*q)) ++q;
    return q;
  };
  while (p != end) {
    const char c = *p;
    switch (c) {
      case '"': {
        const char* s = string_end(p, end);
        sink.put(p, static_cast<std::size_t>(s - p));
        p = s;
        continue;
      }
      case '{':
      case '[': {
        const char* next = next_token(p + 1);
        if (next != end && *next == (c == '{' ? '}' : ']')) {
          sink.put(c);
          sink.put(*next);
          p = next + 1;
          continue;
        }
        sink.put(c);
        if (++depth <= kIndentedDepth) sink.indent(depth);
        break;
      }
      case '}':
      case ']':
        if (depth-- <= kIndentedDepth) sink.indent(depth);
        sink.put(c);
        break;
      case ',':
        sink.put(',');
        if (depth <= kIndentedDepth) sink.indent(depth);
        break;
      case ':':
        if (depth <= kIndentedDepth)
          sink.put(": ", 2);
        else
          sink.put(':');
        break;
      case ' ':
      case '\n':
      case '\r':
      case '\t':
        break;
      default: {
        // A number or a literal, up to the next separator or white space.
        const char* q = p;
        while (q != end && !kScalarEnds.is[static_cast<unsigned char>(*q)]) ++q;
        sink.put(p, static_cast<std::size_t>(q - p));
        p = q;
        continue;
      }
    }
    ++p;
  }
}

}  // namespace

std::size_t pretty_size(std::string_view json, int depth) {
  PrettyCounter counter;
  format_pretty(json, depth, counter);
  return counter.size;
}

char* write_pretty(std::string_view json, int depth, char* out) {
  PrettyWriter writer{out};
  format_pretty(json, depth, writer);
  return writer.out;
}

void append_pretty(std::string_view json, int depth, std::string& out) {
  const auto at = out.size();
  out.resize(at + pretty_size(json, depth));
  write_pretty(json, depth, out.data() + at);
}

bool is_pretty(std::string_view json, int depth) {
  const char* p = json.data();
  const char* end = p + json.size();
  // The line break and indentation that append_pretty writes at `d`; nothing beyond
  // kIndentedDepth.
  const auto indented = [&](int d) {
    if (d > kIndentedDepth) return true;
    const auto n = static_cast<std::size_t>(d) * 2;
    if (static_cast<std::size_t>(end - p) < n + 1 || *p != '\n') return false;
    for (std::size_t i = 1; i <= n; ++i)
      if (p[i] != ' ') return false;
    p += n + 1;
    return true;
  };
  while (p != end) {
    switch (*p) {
      case '"':
        p = string_end(p, end);
        break;
      case '{':
      case '[': {
        const char close = *p == '{' ? '}' : ']';
        ++p;
        if (p != end && *p == close) {
          ++p;  // empty, written as "{}" or "[]"
          break;
        }
        if (!indented(++depth)) return false;
        break;
      }
      case '}':
      case ']':
        // Right after a value only where nothing is indented.
        if (depth-- <= kIndentedDepth) return false;
        ++p;
        break;
      case '\n':
        // White space between tokens: only the indentation before a closing bracket (the
        // other indentations are taken with the token before them).
        if (depth > kIndentedDepth || !indented(depth - 1)) return false;
        if (p == end || (*p != '}' && *p != ']')) return false;
        --depth;
        ++p;
        break;
      case ',':
        ++p;
        if (!indented(depth)) return false;
        break;
      case ':':
        ++p;
        if (depth <= kIndentedDepth) {
          if (p == end || *p != ' ') return false;
          ++p;
        }
        break;
      case ' ':
      case '\r':
      case '\t':
        return false;
      default:
        // A number or a literal, up to the next separator or white space.
        while (p != end && *p != ',' && *p != ']' && *p != '}' && !is_space(*p)) ++p;
        break;
    }
  }
  return true;
}

std::optional<std::size_t> array_member_start(std::string_view object, std::string_view key) {
  const char* begin = object.data();
  const char* p = begin;
  const char* end = p + object.size();
  const auto skip_space = [&] {
    while (p != end && is_space(*p)) ++p;
  };
  if (object.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  skip_space();
  if (p == end || *p != '{') return std::nullopt;
  ++p;
  std::optional<std::size_t> found;
  for (;;) {
    skip_space();
    if (p == end || *p != '"') return found;  // "}" of an empty object
    const char* key_end = string_end(p, end);
    const bool wanted = decode_key(p, key_end) == key;
    p = key_end;
    skip_space();
    ++p;  // ':'
    skip_space();
    if (p == end) return std::nullopt;
    if (wanted)
      found = *p == '[' ? std::optional(static_cast<std::size_t>(p + 1 - begin)) : std::nullopt;
    // Past the value.
    if (*p == '{' || *p == '[')
      p = container_end(p, end);
    else if (*p == '"')
      p = string_end(p, end);
    else  // a number or a literal runs to the separator
      while (p != end && *p != ',' && *p != '}' && !is_space(*p)) ++p;
    skip_space();
    if (p == end || *p != ',') return found;
    ++p;
  }
}

std::size_t ascii_size(std::string_view json) {
  Counter counter;
  walk_ascii(json, counter);
  return counter.size;
}

char* write_ascii(std::string_view json, char* out) {
  Writer writer{out};
  walk_ascii(json, writer);
  return writer.out;
}

namespace {

// One container open at a point of a walk: an object with the raw text of the key of the
// member being read, or an array.
struct Open {
  bool object = false;
  std::string_view key;
};

std::string ascii_of(std::string_view json) {
  std::string out(ascii_size(json), '\0');
  write_ascii(json, out.data());
  return out;
}

// Whether two raw key tokens name the same key.
bool same_key(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto escaped = [](std::string_view k) { return k.find('\\') != std::string_view::npos; };
  return (escaped(a) || escaped(b)) &&
         decode_key(a.data(), a.data() + a.size()) == decode_key(b.data(), b.data() + b.size());
}

// Walks `text` token by token, keeping the open containers in `open`; `before(p)` is called
// before each token (white space skipped), `token` after it with what it was: '{', '[', '}',
// ']', ',', ':', 'k' (a key, from `at`), 's' (any other string) or 'v' (a number or literal),
// and its ASCII size.
template <class Before, class Token>
void walk_tokens(std::string_view text, std::vector<Open>& open, char& last, Before&& before,
                 Token&& token) {
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    while (p != end && is_space(*p)) ++p;
    if (p == end) return;
    before(p);
    const char* at = p;
    char kind = *p;
    std::size_t size = 1;
    switch (*p) {
      case '"': {
        p = string_end(p, end);
        const std::string_view raw(at, static_cast<std::size_t>(p - at));
        size = ascii_size(raw);
        const bool key = !open.empty() && open.back().object && (last == '{' || last == ',');
        kind = key ? 'k' : 's';
        if (key) open.back().key = raw;
        break;
      }
      case '{':
      case '[':
        open.push_back({*p == '{', {}});
        ++p;
        break;
      case '}':
      case ']':
        open.pop_back();
        ++p;
        break;
      case ',':
      case ':':
        ++p;
        break;
      default:
        kind = 'v';
        while (p != end && !is_space(*p) && *p != ',' && *p != ']' && *p != '}' && *p != ':') ++p;
        size = static_cast<std::size_t>(p - at);
    }
    token(kind, at, std::string_view(at, static_cast<std::size_t>(p - at)), size);
    last = kind;
  }
}

}  // namespace

std::vector<ValuePiece> value_pieces(std::string_view head, std::string_view json,
                                     std::string_view tail, std::size_t piece) {
  piece = std::max<std::size_t>(piece, 1);
  std::vector<Open> open;
  char last = 0;
  walk_tokens(
      head, open, last, [](const char*) {},
      [](char, const char*, std::string_view, std::size_t) {});

  std::vector<ValuePiece> out;
  // The piece being cut: the containers open at its start, how long its path stays, and the
  // fewest containers open since its start (those below stayed the same containers).
  ValuePiece current{0, 0, 0, 0, "[[]," + std::string(head), {}};
  std::vector<Open> opened;
  std::size_t path = 0, fewest = open.size();
  std::size_t size = 0;   // ASCII bytes of the current cut so far
  std::size_t comma = 0;  // where the comma just read is
  const auto offset = [&](const char* p) { return static_cast<std::size_t>(p - json.data()); };
  const auto finish = [&](std::size_t end, std::size_t cut_size, bool comma_after) {
    current.end = end;
    current.comma = comma_after ? 1 : 0;
    if (!out.empty()) {
      std::string before = "[[";
      for (std::size_t i = 0; i < path; ++i) {
        if (i > 0) before.push_back(',');
        before += opened[i].object ? ascii_of(opened[i].key) : "null";
      }
      before += "],";
      for (std::size_t i = 0; i < opened.size(); ++i) {
        before.push_back(opened[i].object ? '{' : '[');
        if (opened[i].object && i + 1 < opened.size()) before += ascii_of(opened[i].key) + ":";
      }
      current.before = std::move(before);
    }
    current.size = current.before.size() + cut_size + current.after.size();
    out.push_back(std::move(current));
  };
  walk_tokens(
      json, open, last,
      [&](const char* p) {
        if (size < piece || (last != ',' && last != '[' && last != '{') || *p == ']' || *p == '}')
          return;
        // A cut here: the piece so far ends (without the comma before this token) with its
        // open containers closed.
        const bool after_comma = last == ',';
        for (auto it = open.rbegin(); it != open.rend(); ++it)
          current.after.push_back(it->object ? '}' : ']');
        current.after.push_back(']');
        finish(after_comma ? comma : offset(p), after_comma ? size - 1 : size, after_comma);
        current = {offset(p), 0, 0, 0, {}, {}};
        opened = open;
        path = open.size() - 1;
        fewest = open.size();
        size = 0;
      },
      [&](char kind, const char* at, std::string_view raw, std::size_t n) {
        size += n;
        if (kind == ',') comma = offset(at);
        if (kind == '}' || kind == ']') fewest = std::min(fewest, open.size());
        // The member that goes on here given again: from here on it is the later one.
        if (kind == 'k') {
          const auto depth = open.size() - 1;
          if (depth < path && fewest > depth && same_key(raw, opened[depth].key)) path = depth;
        }
      });
  current.after = std::string(tail) + "]";
  finish(json.size(), size, false);
  return out;
}

}  // namespace wexel::json_text
