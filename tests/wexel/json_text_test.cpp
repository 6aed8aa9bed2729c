// JSON kept as text (src/wexel/json_text.h) against the JSON reader and writer it stands in
// for: the same texts accepted, the same values read, the same two-space format written.
#include "wexel/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wexel/json.h"

namespace {

using wexel::Json;
namespace jt = wexel::json_text;

// A random value with strings of every kind (escapes, CJK, emoji, DEL) and awkward numbers.
Json random_value(std::mt19937& rng, int depth) {
  static const char* const texts[] = {
      "", "学员 一", "a\"b\\c", "line\nbreak\ttab", "\x7f", "😀 ok", "\x01\x1f", "/slash", "é", "𝄞"};
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  switch (depth > 3 ? pick(6) : pick(8)) {
    case 0:
      return nullptr;
    case 1:
      return pick(2) == 0;
    case 2:
      return static_cast<std::int64_t>(rng()) - (1LL << 31);
    case 3:
      return std::ldexp(static_cast<double>(rng()) - 2e9, pick(80) - 40);
    case 4:
      return std::string(texts[pick(10)]) + texts[pick(10)];
    case 5:
      return std::numeric_limits<std::uint64_t>::max() - rng();
    case 6: {
      Json a = Json::array();
      for (int i = pick(5); i > 0; --i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      for (int i = pick(5); i > 0; --i)
        o[texts[pick(10)] + std::to_string(i)] = random_value(rng, depth + 1);
      return o;
    }
  }
}

// For each byte of a JSON text, whether it lies outside its strings (an opening quote does).
std::vector<bool> outside_strings(const std::string& text) {
  std::vector<bool> outside(text.size(), false);
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!in_string) {
      outside[i] = true;
      in_string = text[i] == '"';
    } else if (text[i] == '\\') {
      ++i;
    } else {
      in_string = text[i] != '"';
    }
  }
  return outside;
}

// The text with white space of every kind between its tokens.
std::string spaced(const std::string& compact, std::mt19937& rng) {
  static const char* const blanks[] = {"", " ", "\n", "\r\n  ", "\t"};
  const auto outside = outside_strings(compact);
  std::string out;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    if (outside[i]) out += blanks[rng() % 5];
    out.push_back(compact[i]);
  }
  return out + blanks[rng() % 5];
}

// What the JSON reader makes of `text` as a store file: its object, or nothing.
std::optional<Json> reader(const std::string& text) {
  auto parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

Json object_of(const jt::Members& members) {
  Json out = Json::object();
  for (const auto& [key, value] : members) out[key] = Json::parse(value);
  return out;
}

TEST(JsonText, AcceptsWhatTheReaderAcceptsAndReadsTheSameValues) {
  std::mt19937 rng(7);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    Json object = Json::object();
    for (int i = static_cast<int>(rng() % 4); i >= 0; --i)
      object["k" + std::to_string(rng() % 6)] = random_value(rng, 0);
    std::string text = rng() % 2   ? object.dump()
                       : rng() % 2 ? object.dump(2)
                                   : spaced(object.dump(), rng);
    // Half of them damaged: a byte changed, dropped or doubled.
    if (round % 2 && !text.empty()) {
      const auto at = rng() % text.size();
      static const char bytes[] = {'"', '\\', '{', '}', '[',    ']',    ',',    ':',    '0', 'e',
                                   '-', '.',  ' ', 'x', '\x01', '\xc3', '\xed', '\xff', 'u', 'n'};
      switch (rng() % 3) {
        case 0:
          text[at] = bytes[rng() % sizeof bytes];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, text[at]);
      }
    }
    SCOPED_TRACE(text);
    const auto expected = reader(text);
    const auto members = jt::object_members(text);
    ASSERT_EQ(members.has_value(), expected.has_value());
    ++(members ? accepted : refused);
    if (members) {
      EXPECT_EQ(object_of(*members), *expected);
    }
  }
  // Both kinds were met often.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 700);
}

TEST(JsonText, ReadsTheReadersEdgeCases) {
  const std::string unclosed(600, '[');
  const std::pair<const char*, bool> cases[] = {
      {"\xEF\xBB\xBF{\"a\":1}", true},  // byte order mark
      {" {} \n", true},
      {"{\"a\":1,\"a\":2}", true},  // the later value counts
      {"{\"k\\u00e9\\ud83d\\ude00\":[]}", true},
      {"{\"a\":1e400}", false},  // too large for a double
      {"{\"a\":1e-400}", true},
      {"{\"a\":-0}", true},
      {"{\"a\":01}", false},
      {"{\"a\":1.}", false},
      {"{\"a\":.5}", false},
      {"{\"a\":\"\\ud800\"}", false},  // a lone surrogate
      {"{\"a\":\"\\udc00\"}", false},
      {"{\"a\":\"\xed\xa0\x80\"}", false},  // a surrogate in UTF-8
      {"{\"a\":\"\xc0\xaf\"}", false},      // an overlong sequence
      {"{\"a\":\"\xf4\x90\x80\x80\"}", false},
      {"{\"a\":\"\t\"}", false},  // a control character
      {"{\"a\":tru}", false},
      {"{\"a\":[1,]}", false},
      {"{\"a\":1} x", false},
      {"[1]", false},
      {"", false},
      {unclosed.c_str(), false},
  };
  for (const auto& [text, ok] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(jt::object_members(text).has_value(), ok);
    EXPECT_EQ(reader(text).has_value(), ok);
  }
  const auto twice = jt::object_members("{\"a\":1,\"b\":[ 1 , 2 ],\"a\":2}");
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, (jt::Members{{"a", "1"}, {"b", "[ 1 , 2 ]"}, {"a", "2"}}));
  // Deep nesting needs no recursion.
  const std::string deep = "{\"d\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_TRUE(jt::object_members(deep));
  // With a limit, the object itself counts as one level; empty containers count too.
  EXPECT_TRUE(jt::object_members("{\"d\":[[]],\"e\":{}}", 3));
  EXPECT_FALSE(jt::object_members("{\"d\":[[]],\"e\":{}}", 2));
  EXPECT_FALSE(jt::object_members("{\"d\":[{\"x\":{}}]}", 3));
  EXPECT_TRUE(jt::object_members("{}", 1));
  EXPECT_FALSE(jt::object_members("{}", 0));
}

TEST(JsonText, FormatsAsTheWriterDoesWithTwoSpaces) {
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const Json value = random_value(rng, 0);
    for (const auto& text : {value.dump(), value.dump(2), spaced(value.dump(), rng)}) {
      std::string out;
      jt::append_pretty(text, 0, out);
      ASSERT_EQ(out, value.dump(2)) << text;
    }
    // As a member one level down, the way a store file holds it.
    std::string member = "{\n  \"v\": ";
    jt::append_pretty(value.dump(), 1, member);
    member += "\n}";
    ASSERT_EQ(member, Json({{"v", value}}).dump(2));
  }
}

// The text with one run of white space between its tokens (or the place between two tokens
// that has none) changed: dropped, shortened, lengthened or given a carriage return.
std::string blank_changed(const std::string& text, std::mt19937& rng) {
  const auto outside = outside_strings(text);
  std::vector<std::size_t> places;  // between tokens
  for (std::size_t i = 1; i < text.size(); ++i)
    if (outside[i] && std::string_view(" \n,:}]").find(text[i]) != std::string_view::npos)
      places.push_back(i);
  if (places.empty()) return text + " ";
  const std::size_t at = places[rng() % places.size()];
  std::size_t run = at;
  while (run < text.size() && (text[run] == ' ' || text[run] == '\n')) ++run;
  switch (rng() % 4) {
    case 0:
      return text.substr(0, at) + text.substr(run);
    case 1:
      return run > at ? text.substr(0, run - 1) + text.substr(run)
                      : text.substr(0, at) + "\n" + text.substr(at);
    case 2:
      return text.substr(0, at) + " " + text.substr(at);
    default:
      return text.substr(0, at) + "\r" + text.substr(at);
  }
}

// is_pretty says of a text exactly whether formatting it would leave it as it is: for texts
// laid out at each depth, a level off, with one blank changed, and nested past the depth
// that is indented.
TEST(JsonText, TellsATextAlreadyLaidOutFromOneThatFormattingChanges) {
  std::mt19937 rng(17);
  int pretty = 0, not_pretty = 0;
  for (int round = 0; round < 2000; ++round) {
    Json value = random_value(rng, 0);
    if (round % 4 == 0)
      for (int level = 0; level < jt::kIndentedDepth + 2; ++level)
        value = rng() % 2 ? Json::array({value, 1}) : Json({{"in", value}, {"n", nullptr}});
    for (const int depth : {0, 1, 3}) {
      std::string laid_out;
      jt::append_pretty(value.dump(), depth, laid_out);
      std::string other_level;
      jt::append_pretty(value.dump(), depth + 1, other_level);
      for (const auto& text : {laid_out, other_level, blank_changed(laid_out, rng), value.dump(),
                               value.dump(2), spaced(value.dump(), rng), laid_out + "\n"}) {
        std::string formatted;
        jt::append_pretty(text, depth, formatted);
        const bool expected = formatted == text;
        ASSERT_EQ(jt::is_pretty(text, depth), expected) << depth << "\n" << text;
        (expected ? pretty : not_pretty) += 1;
      }
    }
  }
  EXPECT_GT(pretty, 6000);
  EXPECT_GT(not_pretty, 6000);
}

TEST(JsonText, HandsOutCompactAscii) {
  std::mt19937 rng(13);
  for (int round = 0; round < 500; ++round) {
    Json value = Json::array();
    for (int i = 0; i < 40; ++i) value.push_back(random_value(rng, 0));
    const std::string text = rng() % 2 ? value.dump() : spaced(value.dump(2), rng);
    std::string ascii(jt::ascii_size(text), '\0');
    ASSERT_EQ(jt::write_ascii(text, ascii.data()), ascii.data() + ascii.size());
    for (const unsigned char c : ascii) ASSERT_LT(c, 0x80);
    EXPECT_EQ(Json::parse(ascii), value);
    // The reader's own ASCII form, but for DEL, which needs no escape.
    std::string expected = value.dump(-1, ' ', true);
    for (std::size_t at; (at = expected.find("\\u007f")) != std::string::npos;)
      expected.replace(at, 6, "\x7f");
    EXPECT_EQ(ascii, expected);
  }
}

// What the page does with each piece of a value: puts the part into the value so far along
// the piece's path (the last element, or the member of the key, goes on; below the path the
// part's elements and members are added).
void join_piece(Json& value, const Json& path, const Json& part) {
  Json* into = &value;
  const Json* from = &part;
  for (std::size_t level = 0;; ++level) {
    const bool goes_on = level < path.size();
    if (into->is_array()) {
      const auto at = into->size();
      for (std::size_t i = goes_on ? 1 : 0; i < from->size(); ++i) into->push_back((*from)[i]);
      if (!goes_on) return;
      into = &(*into)[at - 1];
      from = &(*from)[0];
    } else {
      const std::string key = goes_on ? path[level].get<std::string>() : "";
      for (auto it = from->begin(); it != from->end(); ++it)
        if (!goes_on || it.key() != key) (*into)[it.key()] = it.value();
      if (!goes_on) return;
      into = &(*into)[key];
      from = &(*from)[key];
    }
  }
}

// Every piece as the page takes it: its text, and whether it parses as "[path, part]".
Json joined_pieces(std::string_view head, const std::string& text, std::string_view tail,
                   std::size_t size, std::size_t* count = nullptr) {
  const auto pieces = jt::value_pieces(head, text, tail, size);
  if (count) *count = pieces.size();
  Json value;
  std::size_t whole = head.size() + tail.size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& p = pieces[i];
    std::string wire = p.before;
    const auto cut = std::string_view(text).substr(p.start, p.end - p.start);
    std::string ascii(jt::ascii_size(cut), '\0');
    jt::write_ascii(cut, ascii.data());
    wire += ascii + p.after;
    EXPECT_EQ(wire.size(), p.size);
    for (const unsigned char c : wire) EXPECT_LT(c, 0x80);
    const Json piece = Json::parse(wire);
    EXPECT_TRUE(piece.is_array() && piece.size() == 2 && piece[0].is_array()) << wire;
    if (i == 0) {
      EXPECT_TRUE(piece[0].empty());
      value = piece[1];
    } else {
      join_piece(value, piece[0], piece[1]);
    }
    whole += ascii.size() + p.comma;
  }
  EXPECT_EQ(whole, head.size() + jt::ascii_size(text) + tail.size());
  return value;
}

TEST(JsonText, HandsOutAValueInPiecesThatEachParseAndJoinToTheWhole) {
  std::mt19937 rng(29);
  for (int round = 0; round < 400; ++round) {
    Json value = Json::object();
    for (int i = 0; i < 6; ++i) value["k" + std::to_string(i)] = random_value(rng, 0);
    value["学员"] = Json::array();
    for (int i = 0; i < 30; ++i) value["学员"].push_back(random_value(rng, 1));
    const std::string text = rng() % 2 ? value.dump() : spaced(value.dump(2), rng);
    const std::size_t size = 1 + rng() % 120;
    // As a stored value is answered (inside "[", ",true]"), and on its own.
    std::size_t count = 0;
    EXPECT_EQ(joined_pieces("[", text, ",true]", size, &count), Json::array({value, true}));
    EXPECT_GT(count, 1u);
    EXPECT_EQ(joined_pieces("", text, "", size), value);
  }
}

TEST(JsonText, PiecesOfAValueKeepTheLaterOfAMemberGivenTwice) {
  // Members given twice, around and across cuts: the later one counts, as for the JSON reader.
  for (const std::string text :
       {R"({"a":[1,2,3,[4,5,6],{"x":[7,8,9]}],"b":"学员","a":[10,11,12]})",
        R"({"a":{"x":[1,2,3,4,5,6,7],"y":1,"x":[8]},"a":{"x":[9,10,11,12,13]}})",
        R"({"a":[1,2,3,4,5,6],"\u0061":"escaped","b":[7,8,9,10,11]})",
        R"([{"s":[{"t":"课程一","u":[1,2,3]},{"t":"课程二","u":[4,5,6]}]},{"s":[],"s":[7]}])"}) {
    for (std::size_t size = 1; size < 12; ++size)
      EXPECT_EQ(joined_pieces("", text, "", size), Json::parse(text)) << text << " " << size;
  }
}

}  // namespace
