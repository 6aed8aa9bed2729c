// JSON kept as text: checking it, taking an object's members apart, formatting it and
// preparing it for the page, each in a linear pass that builds no tree. The store plug-in
// keeps its values this way, so that a large value read from a file reaches the page
// without being parsed and written again on the native side (see plugin_store.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wexel::json_text {

// The members of a JSON object: each key decoded, each value the exact text it has in the
// object (a view into it, white space inside kept). In the order written; a key written
// twice comes twice, and the later one counts (as for the JSON reader).
using Members = std::vector<std::pair<std::string, std::string_view>>;

// The members of `text` when it is one JSON object (a UTF-8 byte order mark and white space
// around it allowed) under the JSON reader's rules: strings of valid UTF-8 without control
// characters and with paired surrogate escapes, numbers that fit a double. Nothing when it
// is anything else, or when it nests arrays and objects (itself counted) more than
// `max_depth` deep; the JSON reader then says why.
std::optional<Members> object_members(std::string_view text,
                                      std::size_t max_depth = static_cast<std::size_t>(-1));

// Appends the valid JSON text `json` to `out` formatted as Json::dump(2) formats the same
// value nested `depth` levels deep: two spaces per level, one member or element per line,
// "{}" and "[]" for empty containers. Strings and numbers are kept as written. Members and
// elements nested deeper than kIndentedDepth levels are written compact, so that the text
// grows by a bounded factor whatever the shape of the value (indentation of a deeply nested
// value would grow with the square of its depth).
void append_pretty(std::string_view json, int depth, std::string& out);
// The same in two steps: the size of that text, and the text written from `out` on (returns
// its end).
std::size_t pretty_size(std::string_view json, int depth);
char* write_pretty(std::string_view json, int depth, char* out);
inline constexpr int kIndentedDepth = 12;

// Whether the valid JSON text `json` is already laid out as append_pretty lays it out at
// `depth` (appending it would copy it unchanged). Faster than formatting it: nothing is
// written.
bool is_pretty(std::string_view json, int depth);

// Where the elements of the array that the valid JSON text `object` holds under `key` begin
// (just past its "["), when `object` is an object with such a member (the later one of a key
// written twice); otherwise nothing. Only the object's own members are looked at.
std::optional<std::size_t> array_member_start(std::string_view object, std::string_view key);

// The valid JSON text `json` as the page best receives it: compact (no white space outside
// strings) and in ASCII (every other character of a string as a \u escape, so that the
// page's string of it takes one byte per character). `ascii_size` counts its bytes;
// `write_ascii` writes them from `out` on and returns the end.
std::size_t ascii_size(std::string_view json);
char* write_ascii(std::string_view json, char* out);

// Where to cut the valid JSON text `json` so that the ASCII form of each piece has about
// `piece` bytes (more when one string is longer): the offsets in `json` where the pieces
// start, outside strings, followed by json.size(); and the ASCII size of each piece. The
// ASCII form of json.substr(cuts[i], cuts[i + 1] - cuts[i]) is piece i of the whole's.
struct Cuts {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> sizes;
};
Cuts ascii_cuts(std::string_view json, std::size_t piece);

}  // namespace wexel::json_text
