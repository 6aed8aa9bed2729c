/*
 * Drives the store commands through the application and compares three views of the same data: the
 * JSON replies, what the store holds in memory and the bytes on disk. Most tests load a path to
 * get a resource id, pass that id to later commands and then read the file directly. Files written
 * behind the store's back stand for damage, interrupted writes or another running program. The
 * last two tests call the file layer without an application. A replacement close() serves the
 * whole process, steered by a path that one test sets and clears under a mutex.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "plugin_fixture.h"
#include "wexel/core.h"
#include "wexel/plugin_store.h"

// A close() that fails, as on a network file system whose server reports a late error, for
// the file descriptor open on the file named here (every other close is the real one).
namespace {
// Guards the path below, since close() can be called from runtime threads while a test changes it.
std::mutex failing_close_m;
std::string failing_close_path;
}  // namespace

// A definition with C linkage in the test program takes the place of the C library's function for
// calls bound to this symbol. It must keep real closing intact for sockets, pipes and files that
// have nothing to do with the test.
extern "C" int close(int fd) {
  bool fail = false;
  {
    std::lock_guard lock(failing_close_m);
    // With no path set, the link lookup is skipped and the close goes straight to the kernel.
    if (!failing_close_path.empty()) {
      char link[4096];
      const auto proc = "/proc/self/fd/" + std::to_string(fd);
      // This has to come before the descriptor is closed, as its /proc entry vanishes then. The
      // link shows the file's current name, so a temporary file already renamed into place matches
      // under its final name. readlink adds no terminating zero, hence the length n in the
      // comparison.
      const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
      fail = n > 0 && std::string_view(link, static_cast<std::size_t>(n)) == failing_close_path;
    }
  }
  // The system call is used because calling close() here would recurse. The descriptor is released
  // even when a failure is about to be reported, so the simulated error leaks nothing.
  const int r = static_cast<int>(::syscall(SYS_close, fd));
  if (!fail) return r;
  errno = EIO;
  return -1;
}

namespace {

using quillan_test::PluginFixture;
using quillan_test::Reply;
using wexel::Json;

// Adds short forms for the store commands, so that tests pass a resource id and the arguments that
// matter.
class StorePlugin : public PluginFixture {
 protected:
  // A failed load marks the test as failed but lets it go on with id 0. Tests that expect a
  // refusal use call() directly.
  std::uint32_t load(const std::string& path, Json options = Json::object()) {
    auto r = call("plugin:store|load", {{"path", path}, {"options", options}});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r.value.get<std::uint32_t>() : 0;
  }
  // Takes the arguments by value and adds the id to that copy, so a caller's object is not
  // changed.
  Reply on(const std::string& cmd, std::uint32_t rid, Json more = Json::object()) {
    more["rid"] = rid;
    return call("plugin:store|" + cmd, std::move(more));
  }
  // Waits until the file holds `key` (automatic saves run on the runtime).
  bool eventually_holds(const std::filesystem::path& file, const std::string& key, const Json& v) {
    // Polls up to 200 times with 10 ms between tries, about two seconds in all. A file that does
    // not exist yet reads as empty text, which the non-throwing parse turns into a non-object, so
    // the loop simply tries again.
    for (int i = 0; i < 200; ++i) {
      auto parsed = Json::parse(read_file(file), nullptr, false);
      if (parsed.is_object() && parsed.contains(key) && parsed[key] == v) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(StorePlugin, RoundTripThroughTheFileAndAFreshLoad) {
  const Json nested = {{"name", "学员 一"}, {"scores", {1, 2.5, nullptr}}, {"ok", true}};
  const auto rid = load("lumora-data.json", {{"autoSave", false}});
  ASSERT_TRUE(on("set", rid, {{"key", "primary:A"}, {"value", nested}}).ok());
  ASSERT_TRUE(on("set", rid, {{"key", "count"}, {"value", 3}}).ok());
  // Not written before a save without automatic saving.
  EXPECT_FALSE(std::filesystem::exists(data_dir / "lumora-data.json"));

  // A get replies with a pair of value and found flag. The flag is what tells a missing key,
  // [null, false], from a key that holds null.
  EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({nested, true}));
  EXPECT_EQ(on("get", rid, {{"key", "missing"}}).value, Json::array({nullptr, false}));
  EXPECT_EQ(on("has", rid, {{"key", "count"}}).value, true);
  // Keys come back sorted, not in the order they were set: "count" was set second but is listed
  // first. Values and entries follow the same order.
  EXPECT_EQ(on("keys", rid).value, Json::array({"count", "primary:A"}));
  EXPECT_EQ(on("values", rid).value, Json::array({3, nested}));
  // Parsed from text because a braced list of two-element lists that begin with strings would
  // become a JSON object, not an array of pairs.
  EXPECT_EQ(on("entries", rid).value,
            Json::parse(R"([["count",3],["primary:A",)" + nested.dump() + "]]"));
  EXPECT_EQ(on("length", rid).value, 2);

  ASSERT_TRUE(on("save", rid).ok());
  const auto file = data_dir / "lumora-data.json";
  EXPECT_EQ(read_file(file), Json({{"count", 3}, {"primary:A", nested}}).dump(2));
  EXPECT_NE(read_file(file).find("\n  \"count\": 3"), std::string::npos);

  // Closing keeps the file; a new load reads it back under a new id.
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok());
  // Asking for an open store does not open one: after the close the reply is null, and the old id
  // is refused rather than quietly reopened.
  EXPECT_TRUE(call("plugin:store|get_store", {{"path", "lumora-data.json"}}).value.is_null());
  EXPECT_EQ(on("length", rid).error(), "resource id " + std::to_string(rid) + " is invalid");
  const auto again = load("lumora-data.json");
  EXPECT_NE(again, rid);
  EXPECT_EQ(on("get", again, {{"key", "primary:A"}}).value, Json::array({nested, true}));

  // No temporary files are left behind.
  std::size_t files = 0;
  // Counts directory entries including hidden ones, so a leftover temporary file would raise the
  // count above one. The cast to void silences the unused variable.
  for (const auto& e : std::filesystem::directory_iterator(data_dir)) (void)e, ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(StorePlugin, ALargeValueRoundTripsExactly) {
  // About 4 MB: records with texts of every kind and numbers at the edges of a double.
  Json trials = Json::array();
  // Each record has values that a careless conversion would alter. The count starts at
  // 18446744073709551615 and goes down, beyond the signed 64-bit range and beyond what a double
  // holds exactly. The smallest and largest positive doubles check number printing, and every
  // seventh name holds an emoji, quotes, a backslash and control characters.
  for (int i = 0; i < 20000; ++i)
    trials.push_back(
        {{"id", "trial-" + std::to_string(i)},
         {"name", i % 7 ? "学员 " + std::to_string(i) : "emoji 😀 \"quoted\" \\ \n tab\t"},
         {"timingErrorMs", (i % 241) - 120.5},
         {"tiny", 5e-324},
         {"huge", 1.7976931348623157e308},
         {"count", std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(i)},
         {"correct", i % 3 == 0},
         {"none", nullptr}});
  const Json value = {{"participants", Json::array()}, {"sessions", {{{"trials", trials}}}}};
  const auto file = data_dir / "big.json";
  const auto rid = load("big.json", {{"autoSave", false}});
  ASSERT_TRUE(on("set", rid, {{"key", "primary:A"}, {"value", value}}).ok());
  ASSERT_TRUE(
      on("set", rid, {{"key", "lastSavedAt:A"}, {"value", "2024-06-01T00:00:00.000Z"}}).ok());
  ASSERT_TRUE(on("save", rid).ok());
  const std::string written = read_file(file);
  // Comparing the text, not just the parsed value, also fixes key order and number format. The key
  // lastSavedAt:A is written before primary:A although it was set later.
  EXPECT_EQ(written,
            Json({{"primary:A", value}, {"lastSavedAt:A", "2024-06-01T00:00:00.000Z"}}).dump(2));
  EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({value, true}));

  // Read back from the file: the same value, and saved again byte for byte.
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok());
  const auto again = load("big.json", {{"autoSave", false}});
  EXPECT_EQ(on("get", again, {{"key", "primary:A"}}).value, Json::array({value, true}));
  // Sets the value the key already holds, so the second save follows a change while the expected
  // bytes stay the same.
  ASSERT_TRUE(
      on("set", again, {{"key", "lastSavedAt:A"}, {"value", "2024-06-01T00:00:00.000Z"}}).ok());
  ASSERT_TRUE(on("save", again).ok());
  EXPECT_EQ(read_file(file), written);
}

TEST_F(StorePlugin, AValueSentAsTextIsStoredAsThePageWroteIt) {
  // As the window hands it over: the page's argument text, with `value` checked but kept.
  const auto set_from_page = [&](std::uint32_t rid, const std::string& key,
                                 const std::string& value) {
    auto args = wexel::parse_page_arguments(
        std::make_shared<const std::string>("{\"rid\":" + std::to_string(rid) + ",\"key\":\"" +
                                            key + "\",\"value\":" + value + "}"),
        app.core()->text_argument("plugin:store|set"));
    EXPECT_TRUE(args) << args.error();
    auto r = request("plugin:store|set", std::move(args->json));
    // The kept text travels beside the parsed arguments. Without this line the command would
    // receive the arguments without the text set apart for it.
    r.texts = std::move(args->texts);
    return quillan_test::to_reply(wexel::call_headless(app, std::move(r)));
  };
  // An empty name means the command has no argument kept as text; for set it is the argument
  // called value. The helper above relies on that answer to choose what stays unparsed.
  EXPECT_EQ(app.core()->text_argument("plugin:store|get"), "");
  EXPECT_EQ(app.core()->text_argument("plugin:store|set"), "value");
  const std::string value =
      R"({"sessions":[{"id":"s1","name":"学员 一","timingErrorMs":-12.5,"trials":[]}],"b":1e21,"a":"\u00e9\n"})";
  // Automatic saving is off, so the file is written by the explicit save below, once both values
  // are set.
  const auto rid = load("page.json", {{"autoSave", false}});
  ASSERT_TRUE(set_from_page(rid, "primary:A", value).ok());
  ASSERT_TRUE(set_from_page(rid, "n", "7").ok());
  // Reading back compares parsed values, so it holds whatever spelling is kept. The checks on the
  // saved text below are what prove that the spelling survived.
  EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({Json::parse(value), true}));
  ASSERT_TRUE(on("save", rid).ok());
  // Saved in the store's layout, members in the page's order, the value's own texts kept.
  const std::string saved = read_file(data_dir / "page.json");
  // Compares meaning first: the whole file must parse to both members before its exact layout is
  // examined.
  EXPECT_EQ(Json::parse(saved), Json({{"primary:A", Json::parse(value)}, {"n", 7}}));
  EXPECT_NE(saved.find("{\n  \"n\": 7,\n  \"primary:A\": {\n    \"sessions\": [\n      {\n        "
                       "\"id\": \"s1\","),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("\"b\": 1e21,\n    \"a\": \"\\u00e9\\n\"\n  }"), std::string::npos) << saved;
  // A value that is not JSON is refused before it reaches the store.
  EXPECT_EQ(
      wexel::parse_page_arguments(
          std::make_shared<const std::string>("{\"rid\":1,\"key\":\"k\",\"value\":[1,]}"), "value")
          .error(),
      "invalid IPC body: not JSON");
}

TEST_F(StorePlugin, AFileInAnyLayoutReadsAsTheJsonReaderReadsIt) {
  // Compact, with a byte order mark, escapes, odd numbers and a key given twice.
  const std::string text =
      "\xEF\xBB\xBF{\"b\":{\"x\":[1e2,-0,0.50,\"\\u00e9\\/\\ud83d\\ude00\"]},\r\n\t\"a\" : true "
      ",\"b\":{\"y\":[ ]}}";
  write_file(data_dir / "odd.json", text);
  // The parser skips the byte order mark and lets the last of two equal keys win, so this is
  // {"a":true,"b":{"y":[]}}. The store has to agree with it, though the first "b" holds different
  // data.
  const Json expected = Json::parse(text);
  const auto rid = load("odd.json", {{"autoSave", false}});
  // The repeated key is listed once, and "a" comes first although the file begins with "b".
  EXPECT_EQ(on("keys", rid).value, Json::array({"a", "b"}));
  EXPECT_EQ(on("get", rid, {{"key", "b"}}).value, Json::array({expected["b"], true}));
  EXPECT_EQ(on("values", rid).value, Json::array({true, expected["b"]}));
  EXPECT_EQ(on("entries", rid).value,
            Json::array({Json::array({"a", true}), Json::array({"b", expected["b"]})}));
  ASSERT_TRUE(on("save", rid).ok());
  // Written in the store's own layout, with the values as they were.
  const std::string saved = read_file(data_dir / "odd.json");
  EXPECT_EQ(Json::parse(saved), expected);
  // Neither the byte order mark nor the first "b" reaches the new file, and the empty list with a
  // space inside becomes [].
  EXPECT_EQ(saved, "{\n  \"a\": true,\n  \"b\": {\n    \"y\": []\n  }\n}");
}

TEST_F(StorePlugin, AFileTruncatedInPlaceAfterLoadingChangesNothingLoaded) {
  // Another program cuts the file short while the store holds what it read from it.
  const Json value = {{"text", std::string(1 << 20, 'x')}, {"list", Json::array({1, 2, 3})}};
  const auto file = data_dir / "cut.json";
  write_file(file, Json({{"primary:A", value}, {"small", 1}}).dump(2));
  const auto rid = load("cut.json", {{"autoSave", false}});
  // Cut twice, to a fragment and then to nothing. If the loaded values were views into a mapping
  // of the file, touching pages past its new end would raise SIGBUS and kill the process.
  std::filesystem::resize_file(file, 10);
  std::filesystem::resize_file(file, 0);
  // Read after both cuts, so the full value can come from nowhere but what the load kept.
  EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({value, true}));
  EXPECT_EQ(on("values", rid).value, Json::array({value, 1}));
  ASSERT_TRUE(on("save", rid).ok());
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"primary:A", value}, {"small", 1}}));
}

TEST_F(StorePlugin, OneResourcePerFile) {
  const auto rid = load("a.json");
  // Loading an open path again gives back the same id. "./a.json" names the same file and so the
  // same store, while "sub/a.json" below shares just the last part of the name and gets its own.
  EXPECT_EQ(load("a.json"), rid);
  EXPECT_EQ(load("./a.json"), rid);
  EXPECT_EQ(call("plugin:store|get_store", {{"path", "a.json"}}).value, rid);
  EXPECT_TRUE(call("plugin:store|get_store", {{"path", "b.json"}}).value.is_null());
  EXPECT_NE(load("sub/a.json"), rid);
}

TEST_F(StorePlugin, AnUnreadableFileFailsToLoadAndIsKeptAsItWas) {
  // Covers cut-off text, an empty file, valid JSON that is not an object, and an object followed
  // by more bytes. The last one needs its length of 15 (7 for the object, 1 for the zero byte, 7
  // for the word), since a plain C string would end at the zero and be the valid {"a":1}.
  const std::string cases[] = {
      "{\"auth\": {\"accounts\": [",        "", "[1, 2]", "\"text\"", "null",
      std::string("{\"a\":1}\0garbage", 15)};
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents);
    const auto file = data_dir / "lumora-auth.json";
    write_file(file, contents);
    auto r = call("plugin:store|load",
                  {{"path", "lumora-auth.json"}, {"options", {{"autoSave", true}}}});
    ASSERT_FALSE(r.ok());
    // rfind from position 0 tests for a prefix, so the parser's own wording after it is left open.
    EXPECT_EQ(r.error().rfind("failed to read store lumora-auth.json: ", 0), 0u) << r.error();
    // A failed load must not leave a half-opened store registered under the path.
    EXPECT_TRUE(call("plugin:store|get_store", {{"path", "lumora-auth.json"}}).value.is_null());
    // Automatic saving was requested, so a load that fell back to an empty store could have
    // overwritten data someone may still recover.
    EXPECT_EQ(read_file(file), contents);
  }
  // A folder where the file should be.
  std::filesystem::create_directories(data_dir / "folder.json");
  EXPECT_FALSE(call("plugin:store|load", {{"path", "folder.json"}}).ok());
}

TEST_F(StorePlugin, AFailedReloadKeepsTheLastGoodContents) {
  const auto rid = load("data.json");
  ASSERT_TRUE(on("set", rid, {{"key", "k"}, {"value", "good"}}).ok());
  ASSERT_TRUE(on("save", rid).ok());
  // Written behind the store's back, so that memory and disk differ and the next get shows which
  // one answers.
  write_file(data_dir / "data.json", "{ truncated");
  auto r = on("reload", rid);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("failed to read store data.json: ", 0), 0u);
  EXPECT_EQ(on("get", rid, {{"key", "k"}}).value, Json::array({"good", true}));

  write_file(data_dir / "data.json", R"({"k": "from disk"})");
  // The failed attempt does not spoil the store: once the file reads again, the same id takes on
  // its contents.
  ASSERT_TRUE(on("reload", rid).ok());
  EXPECT_EQ(on("get", rid, {{"key", "k"}}).value, Json::array({"from disk", true}));
}

TEST_F(StorePlugin, DefaultsDeleteClearAndReset) {
  const auto rid = load("d.json", {{"defaults", {{"volume", 5}}}});
  // No file exists yet, so the default is served as a real entry, with the found flag true.
  EXPECT_EQ(on("get", rid, {{"key", "volume"}}).value, Json::array({5, true}));
  ASSERT_TRUE(on("set", rid, {{"key", "extra"}, {"value", 1}}).ok());
  // The reply says whether there was something to delete: true the first time, false once the key
  // is gone.
  EXPECT_EQ(on("delete", rid, {{"key", "extra"}}).value, true);
  EXPECT_EQ(on("delete", rid, {{"key", "extra"}}).value, false);
  // Clear and reset differ: clear leaves nothing, not even the default volume, while reset brings
  // the defaults back.
  ASSERT_TRUE(on("clear", rid).ok());
  EXPECT_EQ(on("length", rid).value, 0);
  ASSERT_TRUE(on("reset", rid).ok());
  EXPECT_EQ(on("keys", rid).value, Json::array({"volume"}));
  // Defaults apply only to a missing file.
  write_file(data_dir / "e.json", R"({"volume": 9})");
  const auto e = load("e.json", {{"defaults", {{"volume", 5}}}});
  EXPECT_EQ(on("get", e, {{"key", "volume"}}).value, Json::array({9, true}));
}

TEST_F(StorePlugin, AutomaticSavingAfterChanges) {
  const auto every = load("every.json", {{"autoSave", true}});
  ASSERT_TRUE(on("set", every, {{"key", "k"}, {"value", 1}}).ok());
  EXPECT_TRUE(eventually_holds(data_dir / "every.json", "k", 1));
  // A second change checks that automatic saving goes on after its first write.
  ASSERT_TRUE(on("set", every, {{"key", "k"}, {"value", 2}}).ok());
  EXPECT_TRUE(eventually_holds(data_dir / "every.json", "k", 2));

  // A number instead of true is a delay in milliseconds. Twenty quick changes follow, and the file
  // has to end with the last of them, 19; how many writes happen on the way is not checked here.
  const auto debounced = load("debounced.json", {{"autoSave", 30}});
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(on("set", debounced, {{"key", "n"}, {"value", i}}).ok());
  EXPECT_TRUE(eventually_holds(data_dir / "debounced.json", "n", 19));
}

TEST_F(StorePlugin, SavesIssuedTogetherLeaveTheLastStateOnDisk) {
  const auto rid = load("race.json");
  std::mutex m;
  std::condition_variable cv;
  int answered = 0, failed = 0;
  constexpr int kRounds = 40;
  // Requests are handed to the core directly, because call() waits for each reply and would never
  // have two of them under way together.
  auto core = app.core();
  for (int i = 0; i < kRounds; ++i) {
    for (const char* cmd : {"plugin:store|set", "plugin:store|save"}) {
      // Both commands get the same arguments; a save needs just the rid.
      Json args = {{"rid", rid}, {"key", "n"}, {"value", i}};
      core->handle_ipc(request(cmd, args),
                       std::make_shared<wexel::Responder>([&](wexel::IpcReply r) {
                         std::lock_guard lock(m);
                         ++answered;
                         if (r.status != 200) ++failed;
                         cv.notify_all();
                       }));
    }
  }
  // Besides collecting the result, waiting for the replies keeps the mutex, condition variable and
  // counters alive while the callbacks, which hold references to them, can still run.
  std::unique_lock lock(m);
  // Forty rounds of two commands give 80 replies. The predicate is checked before sleeping as
  // well, so replies that came before the wait are not missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answered == 2 * kRounds; }));
  EXPECT_EQ(failed, 0);
  // The values run from 0 to 39, so the file must hold 39. An older snapshot written late would
  // show here as a smaller number.
  EXPECT_EQ(Json::parse(read_file(data_dir / "race.json")), Json({{"n", kRounds - 1}}));
}

TEST_F(StorePlugin, AClosedStoresPendingSaveNeverLandsOverALaterStoresSave) {
  const auto file = data_dir / "shared.json";
  // The 200 ms delay leaves time to close the store while its save is still waiting.
  const auto first = load("shared.json", {{"autoSave", 200}});
  ASSERT_TRUE(on("set", first, {{"key", "n"}, {"value", 1}}).ok());  // a save is now owed
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", first}}).ok());
  const auto second = load("shared.json", {{"autoSave", false}});
  // A different id shows that the second load made a new store and did not revive the closed one.
  ASSERT_NE(second, first);
  ASSERT_TRUE(on("set", second, {{"key", "n"}, {"value", 2}}).ok());
  ASSERT_TRUE(on("save", second).ok());
  // Well past the first store's delay: the newer save is still what the file holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // If the first store's delayed write still ran after the second save, the file would hold 1
  // again.
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"n", 2}}));
}

TEST_F(StorePlugin, SavesStillOwedAreWrittenWhenTheProgramExits) {
  // A delay of one minute cannot run out during the test, so a file found below must have been
  // written by the exit.
  const auto slow = load("slow.json", {{"autoSave", 60000}});
  ASSERT_TRUE(on("set", slow, {{"key", "n"}, {"value", 7}}).ok());
  const auto manual = load("manual.json", {{"autoSave", false}});
  ASSERT_TRUE(on("set", manual, {{"key", "n"}, {"value", 8}}).ok());
  app.core()->exit();
  // Read straight after exit() returns, with no polling: the owed save has to be finished by then,
  // not merely started.
  EXPECT_EQ(Json::parse(read_file(data_dir / "slow.json")), Json({{"n", 7}}));
  // Without automatic saving nothing was owed: the page never asked for a save.
  EXPECT_FALSE(std::filesystem::exists(data_dir / "manual.json"));
}

TEST_F(StorePlugin, RefusesPathsOutsideTheDataDirectoryAndBadArguments) {
  // "dir/." and "." name a folder, not a file: no store could ever be saved there.
  for (const char* path :
       {"../escape.json", "/tmp/abs.json", "", "a/../../x.json", "dir/", "dir/.", "."}) {
    auto r = call("plugin:store|load", {{"path", path}});
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), std::string("invalid store path: ") + path +
                             " (a relative path inside the data directory is expected)");
  }
  // This is where "../escape.json" leads from the data directory, so a refusal that still created
  // the file would be noticed.
  EXPECT_FALSE(std::filesystem::exists(root / "data" / "escape.json"));
  // Only the store's own files: not the lock that keeps a second copy of the program out,
  // not the temporary file of a write, nothing else that is no store file.
  write_file(data_dir / ".running.lock", "1234");
  write_file(data_dir / ".lumora-data.json.a1B2c3", "{");
  for (const char* path : {".running.lock", ".lumora-data.json.a1B2c3", "notes.txt", ".json",
                           ".hidden/x.json", "a/.b/x.json", "lumora-data.json/"}) {
    for (const char* cmd : {"plugin:store|load", "plugin:store|set_aside"}) {
      // One argument object serves both commands. Setting unusable takes away the "can be read"
      // objection, so the path check alone has to refuse the request.
      auto r = call(cmd, {{"path", path}, {"unusable", true}});
      ASSERT_FALSE(r.ok()) << cmd << " " << path;
      // The reason in parentheses may differ between cases, so the comparison ends at its opening
      // bracket.
      EXPECT_TRUE(r.error().starts_with(std::string("invalid store path: ") + path + " ("))
          << r.error();
    }
  }
  // Neither loading nor setting aside may have moved or rewritten the files that were named.
  EXPECT_EQ(read_file(data_dir / ".running.lock"), "1234");
  EXPECT_EQ(read_file(data_dir / ".lumora-data.json.a1B2c3"), "{");
  EXPECT_TRUE(load("sub/ok.json") > 0);

  const auto rid = load("args.json");
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // Each row pairs a bad call with its exact message. The first also lacks a value, yet the
  // unknown id is what gets reported, so the id is checked before that.
  const Case cases[] = {
      {"plugin:store|set", {{"rid", 999}, {"key", "k"}}, "resource id 999 is invalid"},
      {"plugin:store|set",
       {{"key", "k"}},
       "invalid args `rid` for command `plugin:store|set`: missing field `rid`"},
      {"plugin:store|get",
       {{"rid", rid}, {"key", 5}},
       "invalid args `key` for command `plugin:store|get`: expected a string"},
      {"plugin:store|load",
       {{"path", "x.json"}, {"options", {{"autoSave", "yes"}}}},
       "invalid args `options` for command `plugin:store|load`: expected autoSave as a boolean or "
       "ms"},
      {"plugin:store|frobnicate", {{"rid", rid}}, "Command plugin:store|frobnicate not found"},
  };
  for (const auto& c : cases) {
    auto r = call(c.cmd, c.args);
    // Not granted at all: the authority answers first.
    if (std::string(c.cmd) == "plugin:store|frobnicate") {
      EXPECT_EQ(r.error(), "Command plugin:store|frobnicate not allowed by ACL");
      continue;
    }
    EXPECT_EQ(r.error(), c.error) << c.cmd;
  }
}

// Counts the files renamed into a folder (each atomic write of a store file is one).
class RenamesInto {
 public:
  // Counting begins at construction, so create the object after the test has prepared its files.
  // The folder must exist already, or there is nothing to watch. Plain writes into a file cause no
  // IN_MOVED_TO event.
  explicit RenamesInto(const std::filesystem::path& dir)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
  }
  // The call goes through the replacement close() above, which passes it on to the kernel.
  ~RenamesInto() { ::close(fd_); }
  // Reads the events queued since the last call and adds them to a running total, so a repeated
  // call does not start again from zero.
  int count() {
    alignas(inotify_event) char buf[65536];
    // The descriptor is non-blocking, so read() returns -1 once the queue is empty, and that ends
    // the loop instead of waiting for another event.
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
      for (char* p = buf; p < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        ++count_;
        // Records vary in size: a fixed header is followed by len bytes of name, padding included.
        // Stepping by the header alone would land inside a name.
        p += sizeof(inotify_event) + e->len;
      }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

TEST_F(StorePlugin, ACommitMakesItsChangesAtOnceAndWritesTheFileOnce) {
  const auto file = data_dir / "lumora-data.json";
  const Json current = {{"participants", Json::array({{{"id", "p"}}})},
                        {"sessions", Json::array({{{"id", "s1"}}, {{"id", "s0"}}})},
                        {"neckSessions", Json::array()}};
  const Json record = {{"id", "s2"}, {"trials", Json::array({1, 2, {{"deep", {{"x", 1}}}}})}};
  // Prepending puts the record in front, so the sessions become s2, s1, s0, and the empty
  // neckSessions list becomes [7].
  Json grown = current;
  grown["sessions"].insert(grown["sessions"].begin(), record);
  grown["neckSessions"].push_back(7);
  // The backup equals the value before the prepends, so copies have to be taken first. The key
  // "old" is missing because the commit deletes it.
  const Json expected = {
      {"backupPrevious:A", current}, {"lastSavedAt:A", "t1"}, {"primary:A", grown}};
  // From a file of the store's own layout (two-space indentation), and from a compact one:
  // either way the file is written in the store's layout.
  std::uint32_t rid = 0;
  // An indent of -1 makes dump() write everything on one line.
  for (const int indent : {2, -1}) {
    SCOPED_TRACE(indent);
    // Zero means that no store has been opened yet. From the second round on, the previous store
    // is closed first, so that the rewritten file is really loaded and not answered from memory.
    if (rid) {
      ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok());
    }
    write_file(file,
               Json({{"lastSavedAt:A", "t0"}, {"primary:A", current}, {"old", 1}}).dump(indent));
    rid = load("lumora-data.json", {{"autoSave", true}});
    // Made after write_file and load, so that just the commit's own writes are counted.
    RenamesInto renames(data_dir);
    // Copies are pairs of source and target. The second pair names a source that does not exist:
    // it is skipped without failing the commit, and its target is not created.
    auto r = on(
        "commit", rid,
        {{"copy", Json::array({Json::array({"primary:A", "backupPrevious:A"}),
                               Json::array({"absent", "never"})})},
         {"prepend", Json::array({{{"key", "primary:A"}, {"list", "sessions"}, {"value", record}},
                                  {{"key", "primary:A"}, {"list", "neckSessions"}, {"value", 7}}})},
         {"set", {{"lastSavedAt:A", "t1"}}},
         {"delete", Json::array({"old"})}});
    ASSERT_TRUE(r.ok()) << r.error();
    // Automatic saving is on, so an extra save after the commit would come later from the runtime.
    // Waiting first lets it show up as a second rename.
    app.runtime().wait_idle(std::chrono::seconds(5));
    EXPECT_EQ(renames.count(), 1);
    EXPECT_EQ(read_file(file), expected.dump(2));
    EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({grown, true}));
    EXPECT_FALSE(on("has", rid, {{"key", "never"}}).value.get<bool>());
  }
  // Again on what the commit made, and with a value set in full.
  ASSERT_TRUE(
      on("commit", rid,
         {{"copy", Json::array({Json::array({"primary:A", "backupPrevious:A"})})},
          {"prepend",
           Json::array({{{"key", "primary:A"}, {"list", "sessions"}, {"value", {{"id", "s3"}}}}})},
          {"set", {{"lastSavedAt:A", "t2"}, {"n", {1, 2}}}}})
          .ok());
  Json grown_again = grown;
  // The list is now s3, s2, s1, s0, built on the result of the first commit, and the backup moves
  // on to that result too.
  grown_again["sessions"].insert(grown_again["sessions"].begin(), Json::object({{"id", "s3"}}));
  // Read without waiting for the runtime: by the time the commit has answered, its contents are in
  // the file.
  EXPECT_EQ(read_file(file), Json({{"backupPrevious:A", grown},
                                   {"lastSavedAt:A", "t2"},
                                   {"n", {1, 2}},
                                   {"primary:A", grown_again}})
                                 .dump(2));
  Reply r;

  // A prepend with nothing to put its value into fails, and the commit changes nothing: not
  // in the store, not in the file.
  const std::string on_disk = read_file(file);
  // The three ways to have no list: the key does not exist, its object has no such member, or its
  // value is a string and not an object.
  for (const auto& [key, list] : {std::pair{"missing", "sessions"}, std::pair{"primary:A", "nope"},
                                  std::pair{"lastSavedAt:A", "sessions"}}) {
    SCOPED_TRACE(key);
    RenamesInto renames(data_dir);
    // The failing prepend comes with a copy, two sets and a delete that would succeed alone. Each
    // leaves a trace if applied, so the checks below catch a commit carried out in part.
    r = on("commit", rid,
           {{"copy", Json::array({Json::array({"primary:A", "backupPrevious:A"})})},
            {"set", {{"other", 1}, {"lastSavedAt:A", "t3"}}},
            {"delete", Json::array({"n"})},
            {"prepend", Json::array({{{"key", key}, {"list", list}, {"value", 1}}})}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              std::string("store lumora-data.json: key ") + key + " holds no list `" + list + "`");
    EXPECT_EQ(on("get", rid, {{"key", "primary:A"}}).value, Json::array({grown_again, true}));
    EXPECT_EQ(on("get", rid, {{"key", "backupPrevious:A"}}).value, Json::array({grown, true}));
    EXPECT_EQ(on("get", rid, {{"key", "lastSavedAt:A"}}).value, Json::array({"t2", true}));
    EXPECT_EQ(on("get", rid, {{"key", "n"}}).value, Json::array({{1, 2}, true}));
    EXPECT_FALSE(on("has", rid, {{"key", "other"}}).value.get<bool>());
    app.runtime().wait_idle(std::chrono::seconds(5));
    // No rename at all, even after the runtime is idle: the failed commit did not leave an
    // automatic save owed either.
    EXPECT_EQ(renames.count(), 0);
    EXPECT_EQ(read_file(file), on_disk);
  }
  // The next save writes the store as it was.
  ASSERT_TRUE(on("save", rid).ok());
  EXPECT_EQ(read_file(file), on_disk);
  // A copy entry has to be a pair, so a bare string is refused.
  EXPECT_FALSE(on("commit", rid, {{"copy", Json::array({"a"})}}).ok());
}

TEST_F(StorePlugin, AFileChangedByAnotherProgramIsNotWrittenOverAndBothAreKept) {
  const auto file = data_dir / "lumora-data.json";
  const auto rid = load("lumora-data.json", {{"autoSave", false}});
  ASSERT_TRUE(on("commit", rid, {{"set", {{"mine", 1}}}}).ok());
  // Another copy of the program writes the file (a store of its own) meanwhile.
  const std::string theirs = Json({{"theirs", 2}}).dump(2);
  // The store last knew the file as {"mine": 1}; this puts different contents there without
  // telling it.
  write_file(file, theirs);
  // The commit is reported as failed, yet its value is not lost: the file found below holds
  // {"mine": 3}.
  auto r = on("commit", rid, {{"set", {{"mine", 3}}}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("store lumora-data.json was replaced or changed by another program"),
            std::string::npos)
      << r.error();
  EXPECT_EQ(read_file(file), theirs);
  std::filesystem::path kept;
  // The end of the name is chosen when the save is diverted, so the file is looked up by its fixed
  // beginning.
  for (const auto& e : std::filesystem::directory_iterator(data_dir))
    if (e.path().filename().string().starts_with("lumora-data.kept-")) kept = e.path();
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.extension(), ".json");
  EXPECT_EQ(Json::parse(read_file(kept)), Json({{"mine", 3}}));
  // Later saves go on going there, until the file is read again.
  ASSERT_FALSE(on("save", rid).ok());
  EXPECT_EQ(read_file(file), theirs);
  ASSERT_TRUE(on("reload", rid).ok());
  ASSERT_TRUE(on("commit", rid, {{"set", {{"mine", 4}}}}).ok());
  // The reload replaced the memory with the other program's {"theirs": 2}, and the commit added to
  // it. The earlier value 3 lives on in the kept file and is not merged back.
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"mine", 4}, {"theirs", 2}}));
}

TEST_F(StorePlugin, AFailingCloseAfterTheFileIsInPlaceIsNoFailedSave) {
  const auto file = data_dir / "lumora-data.json";
  const auto rid = load("lumora-data.json", {{"autoSave", false}});
  {
    std::lock_guard lock(failing_close_m);
    // The comparison is by text, so this has to be the full resolved path; the fixture's canonical
    // root provides that.
    failing_close_path = file.string();
  }
  // Called with the mutex released, because close() locks it too and would otherwise block for
  // good.
  auto r = on("commit", rid, {{"set", {{"k", 1}}}});
  // Made while closes still fail. Had the first commit been treated as unfinished, the store would
  // mistake its own file for a foreign change and divert this one.
  auto again = on("commit", rid, {{"set", {{"k", 2}}}});
  {
    std::lock_guard lock(failing_close_m);
    // Cleared before the checks, so that whatever they report, later closes behave normally.
    failing_close_path.clear();
  }
  EXPECT_TRUE(r.ok()) << r.error();
  // Nothing was taken for another program's change: the file itself takes later saves.
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"k", 2}}));
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_dir)) (void)e, ++files;
  // One entry means neither a temporary file nor a kept copy was left beside the store's file.
  EXPECT_EQ(files, 1u);
}

TEST_F(StorePlugin, TheFilesThatSavesWereDivertedToAreListedOldestFirst) {
  const auto file = data_dir / "lumora-data.json";
  // With nothing diverted the list is empty, not an error, even though the store's own file does
  // not exist yet.
  EXPECT_EQ(call("plugin:store|kept", {{"path", "lumora-data.json"}}).value, Json::array());
  // Three near matches: the first belongs in the list, the second is another store's, and the
  // third is a damaged file, not a kept one.
  write_file(data_dir / "lumora-data.kept-20260101-090000.json", "{}");
  write_file(data_dir / "lumora-auth.kept-20260101-090000.json", "{}");
  write_file(data_dir / "lumora-data.damaged-20260101-090000.json", "{}");
  // Moved back an hour so that it is the older file by modification time, whatever the date in its
  // name suggests.
  std::filesystem::last_write_time(
      data_dir / "lumora-data.kept-20260101-090000.json",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  const auto rid = load("lumora-data.json", {{"autoSave", false}});
  ASSERT_TRUE(on("commit", rid, {{"set", {{"mine", 1}}}}).ok());
  write_file(file, Json({{"theirs", 2}}).dump(2));
  // This refused commit creates the second kept file, the newer of the two.
  ASSERT_FALSE(on("commit", rid, {{"set", {{"mine", 3}}}}).ok());
  const auto kept = call("plugin:store|kept", {{"path", "lumora-data.json"}}).value;
  ASSERT_EQ(kept.size(), 2u) << kept;
  EXPECT_EQ(kept[0], "lumora-data.kept-20260101-090000.json");
  EXPECT_TRUE(kept[1].get<std::string>().starts_with("lumora-data.kept-")) << kept;
  // A kept file is a store file of its own: it can be read.
  const auto kept_rid = load(kept[1].get<std::string>());
  EXPECT_EQ(on("get", kept_rid, {{"key", "mine"}}).value, Json::array({3, true}));
}

TEST_F(StorePlugin, AFileThatReadsButIsUnusableIsCopiedAsideOnlyWhenTheCallerSaysSo) {
  const auto file = data_dir / "lumora-data.json";
  // Valid JSON of the wrong shape: the store reads it without complaint, and just the caller can
  // tell that the sessions should not be a number.
  const std::string contents = R"({"primary:A": {"sessions": 5, "participants": "none"}})";
  write_file(file, contents);
  auto r = call("plugin:store|set_aside", {{"path", "lumora-data.json"}});
  EXPECT_EQ(r.error(),
            "store lumora-data.json can be read: only a file that cannot be read is set aside");
  // Said so, a copy is set aside and the file stays, its store open, to take the values that
  // replace the unusable ones.
  const auto rid = load("lumora-data.json", {{"autoSave", false}});
  // Works while the store is open, because the file is copied and stays where it is.
  r = call("plugin:store|set_aside", {{"path", "lumora-data.json"}, {"unusable", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto name = r.value.get<std::string>();
  EXPECT_TRUE(name.starts_with("lumora-data.damaged-") && name.ends_with(".json")) << name;
  EXPECT_EQ(read_file(data_dir / name), contents);
  ASSERT_TRUE(on("commit", rid, {{"set", {{"primary:A", {{"sessions", Json::array()}}}}}}).ok());
  // The whole value under primary:A is replaced, so the old participants entry is gone from the
  // file.
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"primary:A", {{"sessions", Json::array()}}}}));
  // Checked again after the commit, since a copy that shared storage with the original, such as a
  // hard link, could have changed with it.
  EXPECT_EQ(read_file(data_dir / name), contents);
}

TEST_F(StorePlugin, AnUnreadableFileIsSetAsideAsItWasAndTheStoreStartsAfresh) {
  const auto file = data_dir / "lumora-data.json";
  // The third case is well-formed apart from the bytes ff and fe, which never occur in valid
  // UTF-8.
  const std::string cases[] = {"", "{\"primary:A\": {\"sessions\": [", "{\"a\": \"\xff\xfe\"}",
                               "[1, 2]"};
  for (const auto& contents : cases) {
    SCOPED_TRACE(contents);
    write_file(file, contents);
    ASSERT_FALSE(call("plugin:store|load", {{"path", "lumora-data.json"}}).ok());
    auto r = call("plugin:store|set_aside", {{"path", "lumora-data.json"}});
    ASSERT_TRUE(r.ok()) << r.error();
    // The reply carries the new file's name, without a folder, so the caller can tell the user
    // where the old data went.
    const auto name = r.value.get<std::string>();
    EXPECT_TRUE(name.starts_with("lumora-data.damaged-") && name.ends_with(".json")) << name;
    EXPECT_EQ(read_file(data_dir / name), contents);
    // Here the file is moved away, unlike the readable one above, which is copied and stays.
    EXPECT_FALSE(std::filesystem::exists(file));
    // A fresh store that saves into a new file.
    const auto rid = load("lumora-data.json", {{"autoSave", false}});
    ASSERT_TRUE(on("commit", rid, {{"set", {{"primary:A", {{"sessions", {1}}}}}}}).ok());
    EXPECT_EQ(Json::parse(read_file(file)), Json({{"primary:A", {{"sessions", {1}}}}}));
    ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok());
    // Leaves the path free for the next case, while the files set aside pile up for the count
    // below.
    std::filesystem::remove(file);
  }
  // Each set-aside file got a name of its own.
  std::size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_dir))
    aside += e.path().filename().string().starts_with("lumora-data.damaged-");
  // The four rounds can run within one second, so names told apart by the time alone could collide
  // and replace an earlier file.
  EXPECT_EQ(aside, std::size(cases));
}

TEST_F(StorePlugin, SettingAsideRefusesAReadableOpenOrMissingFileAndPathsOutside) {
  const auto file = data_dir / "lumora-data.json";
  // Returns just the error text, as most calls here are refusals that are compared word for word.
  const auto set_aside = [&](const std::string& path) {
    return call("plugin:store|set_aside", {{"path", path}}).error();
  };
  EXPECT_EQ(set_aside("lumora-data.json"), "store lumora-data.json has no file to set aside");
  write_file(file, R"({"k": 1})");
  EXPECT_EQ(set_aside("lumora-data.json"),
            "store lumora-data.json can be read: only a file that cannot be read is set aside");
  // The store is opened while the file is still good and the file is damaged afterwards, so being
  // open is the one remaining reason to refuse.
  const auto rid = load("lumora-data.json");
  write_file(file, "{ truncated after it was opened");
  EXPECT_EQ(set_aside("lumora-data.json"),
            "store lumora-data.json is open: only a closed store is set aside");
  ASSERT_TRUE(call("plugin:resources|close", {{"rid", rid}}).ok());
  // The store is closed by now, so these refusals come from the paths themselves.
  EXPECT_EQ(set_aside("../lumora-data.json").rfind("invalid store path: ", 0), 0u);
  EXPECT_EQ(set_aside("/etc/passwd").rfind("invalid store path: ", 0), 0u);
  EXPECT_EQ(read_file(file), "{ truncated after it was opened");
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(data_dir)) (void)e, ++files;
  // The refused attempts left no copies behind: the original is the single entry.
  EXPECT_EQ(files, 1u);
}

TEST_F(StorePlugin, LeftoversOfInterruptedWritesGoWhenTheFileIsOpened) {
  const auto file = data_dir / "lumora-data.json";
  write_file(file, R"({"k": 1})");
  // A leftover is recognised by its form: a dot, the store's file name, another dot and six
  // characters. What it contains does not matter.
  write_file(data_dir / ".lumora-data.json.a1B2c3", std::string(1000, 'x'));
  write_file(data_dir / ".lumora-data.json.Zz9Yy8", "{");
  // A write going on (its file locked), and files that are not the store's temporary files.
  write_file(data_dir / ".lumora-data.json.busy01", "{");
  const int busy = ::open((data_dir / ".lumora-data.json.busy01").c_str(), O_RDONLY | O_CLOEXEC);
  // The lock belongs to this open of the file, so opening it again conflicts even within the same
  // process. flock() needs no write access, which is why a read-only descriptor will do.
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  // Seven characters at the end instead of six, so this is not taken for a temporary file. The
  // next one has the right form but belongs to another store.
  write_file(data_dir / ".lumora-data.json.toolong", "x");
  write_file(data_dir / ".lumora-auth.json.a1B2c3", "x");
  const auto rid = load("lumora-data.json");
  EXPECT_EQ(on("get", rid, {{"key", "k"}}).value, Json::array({1, true}));
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(data_dir))
    left.insert(e.path().filename().string());
  // The two unlocked leftovers are gone. The locked one, the one with the longer ending and the
  // other store's remain.
  EXPECT_EQ(left, (std::set<std::string>{"lumora-data.json", ".lumora-data.json.busy01",
                                         ".lumora-data.json.toolong", ".lumora-auth.json.a1B2c3"}));
  ::close(busy);
}

TEST_F(StorePlugin, AFileNestedDeeperThanThePagesLimitIsUnreadableAndKept) {
  // The outer object counts as a level, so nested(512) is one object around 511 lists. The
  // argument must be at least 1, as the unsigned subtraction would wrap at 0.
  const auto nested = [](std::size_t levels) {
    return "{\"k\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  // Exactly at the limit, which must still load; the refusal starts beyond it.
  write_file(data_dir / "ok.json", nested(512));
  EXPECT_TRUE(call("plugin:store|load", {{"path", "ok.json"}}).ok());
  // Deep enough that a reader calling itself for each level could run out of stack, so the limit
  // has to act before such a descent.
  const std::string deep = nested(300000);
  write_file(data_dir / "deep.json", deep);
  auto r = call("plugin:store|load", {{"path", "deep.json"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "failed to read store deep.json: the file nests arrays and objects deeper than 512 "
            "levels");
  EXPECT_EQ(read_file(data_dir / "deep.json"), deep);
}

TEST(StoreFile, FormattingGrowsTheTextByABoundedFactorWhateverItsNesting) {
  // 511 levels of lists, as deep as the page may send: indenting every level would write
  // about half a megabyte for one kilobyte.
  const std::string deep = std::string(511, '[') + std::string(511, ']');
  const std::string text = wexel::plugins::store_file::format({{"k", deep}});
  // The input is 1022 characters, so the formatted file has to stay below 2044, key and braces
  // included.
  EXPECT_LT(text.size(), 2 * deep.size());
  // Leaving out indentation must not change the data, so the result still parses to the same
  // nesting.
  EXPECT_EQ(Json::parse(text), Json::parse("{\"k\":" + deep + "}"));
  // What real data holds keeps the two-space layout.
  const Json shallow = {{"sessions", {{{"trials", {{{"t", {1, 2}}}}}}}}};
  EXPECT_EQ(wexel::plugins::store_file::format({{"primary:A", shallow.dump()}}),
            Json({{"primary:A", shallow}}).dump(2));
}

TEST(StoreFile, WritesAtomicallyAndFormatsWithTwoSpaces) {
  char tmpl[] = "/tmp/quillan-storefile-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  const auto file = dir / "deep" / "s.json";
  // The folder "deep" does not exist yet, so the write has to create it.
  ASSERT_TRUE(wexel::plugins::store_file::write_atomically(file, "{}"));
  const Json object = {{"b", Json::array({1})}, {"a", "é"}};
  // The formatter takes each value as JSON text, so a string needs its quotes: dump() turns é into
  // "é" with the quotes included.
  const std::string a = Json("é").dump(), b = Json::array({1}).dump();
  const std::string text = wexel::plugins::store_file::format({{"a", a}, {"b", b}});
  EXPECT_EQ(text, object.dump(2));
  EXPECT_EQ(text, "{\n  \"a\": \"é\",\n  \"b\": [\n    1\n  ]\n}");
  // An object without members stays on one line.
  EXPECT_EQ(wexel::plugins::store_file::format({}), "{}");
  ASSERT_TRUE(wexel::plugins::store_file::write_atomically(file, text));
  // The values read are the pieces of the file's text.
  const wexel::json_text::Members members = {{"a", "\"é\""}, {"b", "[\n    1\n  ]"}};
  auto read = wexel::plugins::store_file::read(file);
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->members, members);
  auto missing = wexel::plugins::store_file::read(dir / "none.json");
  // A missing file is a successful read without contents, which lets callers tell it from a file
  // that could not be read.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A write that cannot happen (the folder is a file) fails and leaves no temporary file.
  EXPECT_FALSE(wexel::plugins::store_file::write_atomically(file / "inner.json", "{}"));
  // The failed write used the good file as if it were a folder; its contents must be as before.
  EXPECT_EQ((*wexel::plugins::store_file::read(file))->members, members);
  // A default-constructed iterator marks the end, so the distance is the number of entries: the
  // store file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                          std::filesystem::directory_iterator()),
            1);
  std::filesystem::remove_all(dir);
}

}  // namespace
