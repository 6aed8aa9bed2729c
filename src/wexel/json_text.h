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

// The valid JSON text `head` + `json` + `tail` (`head` opening the containers that `json`'s
// value stands in and `tail` closing them, ASCII and compact both) in pieces of about `piece`
// bytes, each a JSON text of its own in the compact ASCII form, so that the page parses one
// piece at a time and never holds the text whole: "[<path>,<part>]". <part> is a cut of the
// whole (between elements or members, never inside one's key) with the containers still
// open at its start opened again in front (each member of an object that goes on there with
// its key) and those still open at its end closed behind. <path> tells how it goes on from
// the pieces before it, a list with one entry per container open at its start from the
// outermost: null for an array whose last element goes on in it, the key for an object whose
// member of that key goes on in it. The containers below the path's end take the part's
// elements and members as they come. The path ends early at an object where the member that
// goes on is given a second time later in the part (which then counts, as for the JSON
// reader). The first piece's path is empty.
struct ValuePiece {
  std::size_t start = 0, end = 0;  // the cut is the ASCII form of json.substr(start, end - start)
  std::size_t size = 0;            // bytes of the piece, before + the cut + after
  std::size_t comma = 0;           // 1 when a comma of the whole lies between this cut and the next
  std::string before, after;
};
std::vector<ValuePiece> value_pieces(std::string_view head, std::string_view json,
                                     std::string_view tail, std::size_t piece);

}  // namespace wexel::json_text
