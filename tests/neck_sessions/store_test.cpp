/*
 * Exercises the session store against real files: saving, reading back, restoring, and the id and
 * file-name rules behind them. Tests on the NeckStore fixture each get a fresh temporary folder
 * whose data directory does not exist until something creates it, so its absence afterwards shows
 * that a refused call wrote nothing. The put and slurp helpers bypass the store, which lets a test
 * plant files the store would not write and compare stored bytes exactly. Error texts are compared
 * in full where they are fixed, and by prefix where a variable cause follows.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "neck_sessions/commands.h"
#include "neck_sessions/store.h"

namespace fs = std::filesystem;
using orvik_lib::neck_sessions::DataDir;
using wexel::Json;
using namespace orvik_lib::neck_sessions;

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, which a named
    // std::string provides.
    std::string tmpl = (fs::temp_directory_path() / "neck-store-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
    // would end the whole test run.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the raw bytes, untranslated. A missing file gives an empty string, so a match with
// non-empty text also proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parent folders are made first because ofstream does not create them. The temporary stream closes
// at the end of its statement, so the bytes are in the file before the next call reads it.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every path below `root`, relative, to see what a call left behind.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  // The directory iterator throws on a missing root, so an absent folder is reported as an empty
  // list instead.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(e.path(), root).string());
  }
  // Directory iteration has no defined order; sorting makes the list comparable with a literal.
  std::sort(out.begin(), out.end());
  return out;
}

class NeckStore : public ::testing::Test {
 protected:
  // Members are initialised in declaration order: data needs tmp, and dir needs data. Keep them in
  // this sequence.
  TempDir tmp;
  fs::path data = tmp.path() / "data";
  // Holds either a path, as here, or an error, as the tests with an unresolved directory show.
  DataDir dir = data;
  // Mirrors the store's layout, neck-raw/<account>/<session>.json, without checking the id, so
  // tests can plant anything there.
  fs::path account(std::string_view id) { return data / "neck-raw" / id; }
};

TEST(NeckRawId, IdentifierRule) {
  // The explicit length in the last row keeps all three bytes. Built from the bare literal, the
  // string would stop at the NUL and become "a", which is a valid id.
  const struct {
    std::string id;
    bool ok;
  } cases[] = {
      {"a", true},
      {"Zz09_-", true},
      {std::string(300, 'x'), true},
      {"", false},
      {"a/b", false},
      {"..", false},
      {".", false},
      {"a.b", false},
      {"a b", false},
      {"a\tb", false},
      {"é", false},
      {"名字", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_neck_raw_id(c.id), c.ok) << c.id;
    // The predicate and the status form must agree on each row, so a change to one rule has to
    // reach both.
    auto status = validate_neck_raw_id(c.id);
    EXPECT_EQ(status.ok(), c.ok) << c.id;
    if (!c.ok) {
      EXPECT_EQ(status.error(), "颈部训练原始数据标识无效");
    }
  }
}

TEST(NeckRawSessionStem, OnlyLowerCaseJsonAfterANonLeadingDot) {
  // Only the final ".json" is cut off, so "a.b.json" gives "a.b" and "..json" gives ".". Names
  // that are not valid UTF-8 are refused. A taken stem need not be a valid id: "a.b" passes here
  // but fails the identifier rule, and the read tests depend on that difference.
  const struct {
    std::string name;
    bool taken;
    std::string stem;
  } cases[] = {
      {"s1.json", true, "s1"},      {"a.b.json", true, "a.b"},    {"..json", true, "."},
      {".json", false, ""},         {"s1.JSON", false, ""},       {"s1.json.staged", false, ""},
      {"notes.txt", false, ""},     {"json", false, ""},          {"s1.", false, ""},
      {"\xff\xfe.json", false, ""}, {"\xc0\xaf.json", false, ""}, {"名.json", true, "名"},
  };
  for (const auto& c : cases) {
    // Compared only for taken names; what a refusal leaves in it is not fixed by this test.
    std::string_view stem;
    EXPECT_EQ(neck_raw_session_stem(c.name, stem), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(stem, c.stem) << c.name;
    }
  }
}

TEST_F(NeckStore, SaveWritesCompactSortedJsonThatReadsBack) {
  // The numbers sit where precision gets lost: 18446744073709551615 is the largest unsigned 64-bit
  // value, and -9007199254740993 is -(2^53 + 1), which a double cannot hold. Either would change
  // if integers passed through floating point.
  const auto samples = Json::parse(
      R"([{"b":1,"a":0.1,"B":2.5e-8,"é":18446744073709551615,"_":-9007199254740993},
          1.0, 1e2, -0.0, 0.30000000000000004, "t", null, true, [[]]])");
  auto reply = save_neck_raw_session(dir, "acc-1", "s_2", samples);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, "neck-raw/acc-1/s_2.json");
  const auto text = slurp(account("acc-1") / "s_2.json");
  // Keys are ordered by byte value: B is 0x42, _ is 0x5F, a is 0x61, b is 0x62, and é starts with
  // 0xC3. Floats stay floats, so 1e2 is written as 100.0 and -0.0 keeps its sign.
  EXPECT_EQ(text, R"([{"B":2.5e-08,"_":-9007199254740993,"a":0.1,"b":1,"é":18446744073709551615},)"
                  R"(1.0,100.0,-0.0,0.30000000000000004,"t",null,true,[[]]])");
  EXPECT_EQ(Json::parse(text), samples);
  // The exact listing also shows that no staged file remains after a successful save.
  EXPECT_EQ(tree(data / "neck-raw"), (std::vector<std::string>{"acc-1", "acc-1/s_2.json"}));
}

TEST_F(NeckStore, SaveEmptyArrayAndReplace) {
  ASSERT_EQ(*save_neck_raw_session(dir, "a", "s", Json::array()), "neck-raw/a/s.json");
  EXPECT_EQ(slurp(account("a") / "s.json"), "[]");
  // A second save replaces the whole content; nothing is merged or appended, and the reply is the
  // same path.
  auto again = save_neck_raw_session(dir, "a", "s", Json::parse("[1,2]"));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "neck-raw/a/s.json");
  EXPECT_EQ(slurp(account("a") / "s.json"), "[1,2]");
  EXPECT_EQ(tree(data / "neck-raw"), (std::vector<std::string>{"a", "a/s.json"}));
}

TEST_F(NeckStore, SaveRefusesBadInputBeforeTouchingTheDisk) {
  const struct {
    const char* account;
    const char* session;
    Json samples;
    const char* error;
  } cases[] = {
      // The array test comes before the ids are looked at.
      {"bad/id", "s", Json::object(), "颈部训练原始数据格式无效"},
      {"a", "s", Json(5), "颈部训练原始数据格式无效"},
      {"a", "s", Json(nullptr), "颈部训练原始数据格式无效"},
      {"", "s", Json::array(), "颈部训练原始数据标识无效"},
      {"..", "s", Json::array(), "颈部训练原始数据标识无效"},
      {"a", "../../x", Json::array(), "颈部训练原始数据标识无效"},
      {"a b", "s", Json::array(), "颈部训练原始数据标识无效"},
      {"a", "s.json", Json::array(), "颈部训练原始数据标识无效"},
      {"帐号", "s", Json::array(), "颈部训练原始数据标识无效"},
  };
  for (const auto& c : cases) {
    auto reply = save_neck_raw_session(dir, c.account, c.session, c.samples);
    ASSERT_FALSE(reply.ok()) << c.account << " " << c.session;
    EXPECT_EQ(reply.error(), c.error) << c.account << " " << c.session;
  }
  // Refused calls do not even create the data directory. This covers the "../../x" row too, since
  // that path taken from neck-raw/a would land in data/x.json.
  EXPECT_FALSE(fs::exists(data));
  EXPECT_FALSE(fs::exists(tmp.path() / "x.json"));
}

TEST_F(NeckStore, WriteFailuresKeepTheStoredSession) {
  // A good session is stored first, then the blocks below break one step each: finding the
  // directory, creating the account folder, writing the staged file and renaming it.
  ASSERT_TRUE(save_neck_raw_session(dir, "a", "s", Json::parse("[1]")).ok());

  // Data directory not resolvable.
  DataDir unresolved = wexel::err("no home directory");
  auto r = save_neck_raw_session(unresolved, "a", "s", Json::array());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法确定颈部训练数据目录：no home directory");

  // The account folder cannot be created: a file stands in its way.
  put(account("f"), "x");
  r = save_neck_raw_session(dir, "f", "s", Json::array());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("无法创建颈部训练数据目录：")) << r.error();

  // The staged file cannot be written.
  fs::create_directories(account("a") / "s.json.staged");
  r = save_neck_raw_session(dir, "a", "s", Json::parse("[2]"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("无法写入颈部训练原始数据：")) << r.error();
  EXPECT_EQ(slurp(account("a") / "s.json"), "[1]");
  fs::remove(account("a") / "s.json.staged");

  // The rename cannot replace the final name: a folder holds it.
  fs::create_directories(account("a") / "d.json" / "inner");
  r = save_neck_raw_session(dir, "a", "d", Json::parse("[3]"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("无法保存颈部训练原始数据：")) << r.error();
  // After a failed rename the staged copy stays behind with the new data, while the final name is
  // untouched.
  EXPECT_EQ(slurp(account("a") / "d.json.staged"), "[3]");
  EXPECT_TRUE(fs::is_directory(account("a") / "d.json"));
}

TEST_F(NeckStore, EncodeFailureIsReported) {
  // A lone 0xFF byte is not valid UTF-8, so the value cannot be encoded as JSON. The file writer
  // is called directly, without the array and id checks of a save.
  Json bad = Json::array({std::string("\xff")});
  auto r = write_neck_raw_file(account("a") / "s.json", bad);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("无法编码颈部训练原始数据：")) << r.error();
  EXPECT_FALSE(fs::exists(account("a") / "s.json.staged"));
}

TEST_F(NeckStore, ReadEmptyListsAndUnknownAccounts) {
  auto r = read_neck_raw_sessions(dir, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::object());

  DataDir unresolved = wexel::err("no home");
  // The directory has to resolve even when there is nothing to read.
  r = read_neck_raw_sessions(unresolved, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法确定颈部训练数据目录：no home");

  // An account without a folder is no error and is not dropped: it gets an empty object in the
  // reply.
  r = read_neck_raw_sessions(dir, {"never", "saved"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, Json::parse(R"({"never":{},"saved":{}})"));
}

TEST_F(NeckStore, ReadTakesOnlySessionFiles) {
  put(account("a") / "s1.json", "[1,2]\n");
  // This text does not parse, so the read succeeds only if staged files are skipped without being
  // opened as JSON.
  put(account("a") / "s1.json.staged", "[9");
  put(account("a") / "notes.txt", "hello");
  put(account("a") / ".json", "[0]");
  put(account("a") / "S2.JSON", "[0]");
  // Whitespace around the value is accepted, and so is an object: reading does not insist on the
  // array that saving requires.
  put(account("a") / "obj.json", " {\"k\": \"v\"}\r\n\t ");
  put(account("a") / "\xff.json", "[0]");
  put(account("b") / "x.json", "[3]");

  // Naming "a" twice still gives one entry, and "b" stays out of the reply because it was not
  // asked for.
  auto r = read_neck_raw_sessions(dir, {"a", "c", "a"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"a":{"s1":[1,2],"obj":{"k":"v"}},"c":{}})"));
}

TEST_F(NeckStore, ReadFailuresEndTheWholeRead) {
  put(account("ok") / "s.json", "[1]");
  // The first two rows pass the file-name filter but break the id rule, and that ends the read
  // instead of skipping the file.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> fixture;
    std::string error_prefix;
  } cases[] = {
      {"stem with a dot", [](const fs::path& f) { put(f / "x.y.json", "[]"); },
       "颈部训练原始数据标识无效"},
      {"stem with a blank", [](const fs::path& f) { put(f / "x y.json", "[]"); },
       "颈部训练原始数据标识无效"},
      {"sub-folder named like a session",
       [](const fs::path& f) { fs::create_directories(f / "sub.json"); }, "无法读取颈部训练数据："},
      {"trailing garbage", [](const fs::path& f) { put(f / "s.json", "[1]x"); },
       "颈部训练原始数据已损坏："},
      {"empty file", [](const fs::path& f) { put(f / "s.json", ""); }, "颈部训练原始数据已损坏："},
      {"account path is a file", [](const fs::path& f) { put(f, "[]"); }, "无法读取颈部训练数据："},
  };
  for (const auto& c : cases) {
    const fs::path folder = account("bad");
    // Clears what the previous row left, which may be a folder or, after the last fixture, a plain
    // file.
    fs::remove_all(folder);
    c.fixture(folder);
    // The valid account comes first, yet the reply is an error: no partial result is returned.
    auto r = read_neck_raw_sessions(dir, {"ok", "bad"});
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << c.what << ": " << r.error();
    // A failure with a cause carries the cause after the colon.
    if (c.error_prefix.ends_with("：")) {
      EXPECT_GT(r.error().size(), c.error_prefix.size());
    }
  }

  auto r = read_neck_raw_sessions(dir, {"ok", "../ok"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "颈部训练原始数据标识无效");
}

TEST_F(NeckStore, RestoreWritesNamedSessionsOnly) {
  auto r = restore_neck_raw_sessions(dir, Json::object());
  ASSERT_TRUE(r.ok());
  // Success carries a JSON null, not a list of paths.
  EXPECT_EQ(*r, nullptr);
  EXPECT_FALSE(fs::exists(data));

  // An empty account is only checked for its id.
  EXPECT_TRUE(restore_neck_raw_sessions(dir, Json::parse(R"({"a":{}})")).ok());
  EXPECT_FALSE(fs::exists(data));
  r = restore_neck_raw_sessions(dir, Json::parse(R"({"a b":{}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "颈部训练原始数据标识无效");

  // This session is not in the backup and must survive, since a restore overwrites the sessions it
  // names and leaves the rest of the account alone.
  put(account("a") / "keep.json", "[0]");
  put(account("a") / "s1.json", "[0]");
  r = restore_neck_raw_sessions(dir, Json::parse(R"({"a":{"s1":[1]},"b":{"s2":[{"y":1,"x":2}]}})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(slurp(account("a") / "keep.json"), "[0]");
  EXPECT_EQ(slurp(account("a") / "s1.json"), "[1]");
  EXPECT_EQ(slurp(account("b") / "s2.json"), R"([{"x":2,"y":1}])");
}

TEST_F(NeckStore, RestoreStopsAtTheFirstBadSession) {
  // Members are visited in key order here, so "a" is written before "b" fails.
  auto r = restore_neck_raw_sessions(dir, Json::parse(R"({"x":{"a":[1],"b":5,"c":[3]}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "备份中的颈部训练原始数据格式无效");
  // There is no rollback: "a" stays on disk, and "c" is not reached.
  EXPECT_EQ(tree(account("x")), (std::vector<std::string>{"a.json"}));

  r = restore_neck_raw_sessions(dir, Json::parse(R"({"x":{"bad.id":[1]}})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "颈部训练原始数据标识无效");
}

}  // namespace
