/*
 * Exercises the wexel core without a window: managed state, locking, cancellation, parsing,
 * version order, command replies and message delivery. Command tests pass a request through a
 * headless app and compare the status and body that come back. Tests of posted work turn the
 * default GLib context by hand, since nothing else runs the loop here. Where threads or tasks are
 * involved, they are joined or waited for before their shared results are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <glib.h>

#include <stdexcept>

#include "wexel/app.h"
#include "wexel/core.h"
#include "wexel/headless.h"
#include "wexel/state.h"

namespace probe::inner {
// Sits in a nested namespace so that the test can tell a fully qualified type name from a bare
// one.
struct Thing {};
}  // namespace probe::inner

namespace {

using wexel::Json;

TEST(StateRegistry, KeepsTheFirstValueAndNamesTypesInFull) {
  wexel::StateRegistry reg;
  auto first = std::make_shared<probe::inner::Thing>();
  EXPECT_TRUE(reg.manage(first));
  // A second object of the same type is refused, and the pointer comparison that follows shows
  // that the first one was kept.
  EXPECT_FALSE(reg.manage(std::make_shared<probe::inner::Thing>()));
  EXPECT_EQ(reg.try_get<probe::inner::Thing>(), first);
  EXPECT_EQ(reg.try_get<int>(), nullptr);
  EXPECT_EQ(wexel::state_already_managed_text(wexel::type_name<probe::inner::Thing>()),
            "state for type 'probe::inner::Thing' is already being managed");
  EXPECT_EQ(wexel::state_not_managed_text("pending", "app_update_check"),
            "state not managed for field `pending` on command `app_update_check`. You must call "
            "`.manage()` before using this command");
}

TEST(AsyncMutex, ServesWaitersInArrivalOrder) {
  wexel::AsyncMutex m;
  // Taken before any thread starts, so all five waiters have to queue until the unlock below.
  auto held = m.lock();
  std::vector<int> order;
  std::mutex order_m;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference, which holds because every thread is joined before the test ends.
    waiters.emplace_back([&, i] {
      auto g = m.lock();
      // Taken while g is still held, so the order of the pushes is the order in which the mutex
      // was granted.
      std::lock_guard lock(order_m);
      order.push_back(i);
    });
    // Let waiter i take its ticket before the next one arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  held.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(m.try_lock().has_value());
}

TEST(CancelToken, WakesASleeperAndRunsCallbacks) {
  wexel::CancelToken token;
  std::atomic<bool> called{false};
  token.on_cancel([&] { called = true; });
  // The thread cancels its own copy of the token while the test sleeps on the original, so copies
  // have to share one cancelled state.
  std::thread t([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    token.cancel();
  });
  const auto start = wexel::Clock::now();
  // False means the sleep was cut short. Cancelling comes after about 30 ms of a 10 s sleep, and
  // the 5 s bound below leaves room for a slow machine while still ruling out a full sleep.
  EXPECT_FALSE(token.sleep_for(std::chrono::seconds(10)));
  EXPECT_LT(wexel::Clock::now() - start, std::chrono::seconds(5));
  // Joining first makes sure cancel() has returned before the callback's flag is read.
  t.join();
  EXPECT_TRUE(called);
}

TEST(Channel, ParsesOnlyPrefixedIds) {
  auto app = wexel::make_headless_app();
  auto ok = wexel::Channel::parse(app, "__CHANNEL__:42");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->id(), 42u);
  // In turn: no prefix, no digits, a letter after the digits, a prefix in the wrong case, and
  // nothing at all. The error has to quote each one unchanged.
  for (const char* bad : {"42", "__CHANNEL__:", "__CHANNEL__:4x", "__channel__:1", ""}) {
    auto r = wexel::Channel::parse(app, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("invalid channel value `") + bad +
                             "`, expected a string in the `__CHANNEL__:ID` format");
  }
}

TEST(SemVer, ParsesAndOrders) {
  auto v = wexel::parse_semver("0.159.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 159u);
  EXPECT_TRUE(v->pre.empty());
  // Refused for a missing patch number, a leading zero, an empty pre-release, letters as numbers,
  // a fourth number, and empty text.
  for (const char* bad : {"0.159", "01.2.3", "1.2.3-", "a.b.c", "1.2.3.4", ""})
    EXPECT_FALSE(wexel::parse_semver(bad)) << bad;
  // Ascending by precedence. Numeric parts compare as numbers, so beta.2 precedes beta.11; a
  // number precedes a word, so alpha.1 precedes alpha.beta; and a release follows its own
  // pre-releases.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",        "1.10.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(wexel::compare_semver(*wexel::parse_semver(ordered[i]),
                                    *wexel::parse_semver(ordered[i + 1])),
              0)
        << ordered[i];
  // Build metadata after the plus sign takes no part in the order, so these two are equal.
  EXPECT_EQ(wexel::compare_semver(*wexel::parse_semver("1.0.0+a"), *wexel::parse_semver("1.0.0+b")),
            0);
}

TEST(Responder, AnswersOnce) {
  std::vector<wexel::IpcReply> replies;
  {
    // The inner block destroys the responder before the replies are counted, so an extra reply
    // sent on destruction would be noticed as well.
    wexel::Responder r([&](wexel::IpcReply reply) { replies.push_back(std::move(reply)); });
    r.reject("first");
    r.resolve(Json(1));
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 400);
  // The reason is sent as JSON, which is why the expected body includes the quotation marks.
  EXPECT_EQ(std::string(replies[0].body.begin(), replies[0].body.end()), "\"first\"");
}

TEST(Ipc, RoutesOwnCommandsFromTheAppOriginOnly) {
  auto app = wexel::make_headless_app();
  auto text = [](const wexel::IpcReply& r) { return std::string(r.body.begin(), r.body.end()); };

  wexel::InvokeRequest unknown{
      "no_such_command", Json::object(), {"main", "wexel://localhost"}, {}};
  auto r = wexel::call_headless(app, unknown);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(text(r), "\"Command no_such_command not found\"");

  // Only the page address in the origin differs from the app's own, and the refusal carries the
  // ACL text instead of "not found".
  wexel::InvokeRequest foreign{
      "audio_clock_now", Json::object(), {"main", "https://example.invalid"}, {}};
  EXPECT_EQ(text(wexel::call_headless(app, foreign)),
            "\"Command audio_clock_now not allowed by ACL\"");

  // Without a grant list no plug-in command passes.
  wexel::InvokeRequest plugin{
      "plugin:store|get", Json::object(), {"main", "wexel://localhost"}, {}};
  EXPECT_EQ(text(wexel::call_headless(app, plugin)),
            "\"Command plugin:store|get not allowed by ACL\"");
}

TEST(PageJson, RefusesTextNestedDeeperThanTheLimitBeforeParsing) {
  // Builds n openings followed by n closings, so n is the depth: nested(2, '[', ']') is "[[]]".
  auto nested = [](std::size_t n, char open, char close) {
    return std::string(n, open) + std::string(n, close);
  };
  EXPECT_TRUE(wexel::parse_page_json(nested(512, '[', ']')));
  const std::string refused = "invalid IPC body: nested deeper than 512 levels";
  EXPECT_EQ(wexel::parse_page_json(nested(513, '[', ']')).error(), refused);
  // Far deeper than any stack would take if it were parsed or written out.
  EXPECT_EQ(wexel::parse_page_json(nested(2'000'000, '[', ']')).error(), refused);
  std::string objects;
  // Objects count towards the depth just as arrays do: 600 of them around a single 0 exceed the
  // limit of 512.
  for (int i = 0; i < 600; ++i) objects += "{\"a\":";
  objects += "0" + std::string(600, '}');
  EXPECT_EQ(wexel::parse_page_json(objects).error(), refused);
  // Brackets inside strings (escaped quotes included) do not count.
  EXPECT_TRUE(wexel::parse_page_json("[\"" + std::string(1000, '[') + "\\\"\"]"));
  EXPECT_EQ(wexel::parse_page_json("{").error(), "invalid IPC body: not JSON");
}

TEST(PageJson, AMemberTakenAsTextIsCheckedAndKeptAsThePageWroteIt) {
  const auto args = [](std::string text) {
    return wexel::parse_page_arguments(std::make_shared<const std::string>(std::move(text)),
                                       "value");
  };
  // The uneven spacing, the 2.50 and the mix of plain and escaped characters would not survive
  // parsing and writing out again, so equality below shows that the page's own characters were
  // kept.
  const std::string value = "{\"b\":[1, 2.50,\"学员 \\u00e9\"],\"a\":null}";
  const auto kept = args("{\"rid\":3,\"value\":\"old\",\"key\":\"k\",\"value\":" + value + "}");
  ASSERT_TRUE(kept) << kept.error();
  // The member kept as text is absent from the parsed arguments, its earlier duplicate "old"
  // included.
  EXPECT_EQ(kept->json, Json({{"rid", 3}, {"key", "k"}}));
  ASSERT_EQ(kept->texts.count("value"), 1u);
  EXPECT_EQ(kept->texts.at("value").text, value);  // the later of the two, as written
  // Without a member to keep, or without that member, everything is parsed.
  EXPECT_TRUE(
      wexel::parse_page_arguments(std::make_shared<const std::string>(value), "")->texts.empty());
  const auto without = args("{\"rid\":3}");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->json, Json({{"rid", 3}}));
  EXPECT_TRUE(without->texts.empty());
  // A text that is not one object is read as before: arrays and values parse, the rest is
  // refused with the same reason, the nesting limit included.
  EXPECT_EQ(args("[1]")->json, Json::array({1}));
  // The enclosing object is a level too: 1 + 512 = 513 is refused, while 1 + 511 = 512 just
  // passes. The kept text then has 511 brackets each way, 1022 characters.
  const std::string too_deep = "{\"value\":" + std::string(512, '[') + std::string(512, ']') + "}";
  const std::string at_limit = "{\"value\":" + std::string(511, '[') + std::string(511, ']') + "}";
  ASSERT_TRUE(args(at_limit));
  EXPECT_EQ(args(at_limit)->texts.at("value").text.size(), 1022u);
  // After the depth case come a trailing comma, a lone surrogate, bytes that are not valid UTF-8,
  // a number too large for a double, and an unclosed object. All but the last sit inside the
  // member kept as text, so that text has to be checked even though it is not turned into a value.
  for (const std::string& text :
       {too_deep, std::string("{\"value\":[1,]}"), std::string("{\"value\":\"\\ud800\"}"),
        std::string("{\"value\":\"\xc0\xaf\"}"), std::string("{\"value\":1e400}"),
        std::string("{")}) {
    SCOPED_TRACE(text);
    const auto refused = args(text);
    ASSERT_FALSE(refused);
    // The expected reason is taken from parse_page_json itself, so both ways of reading must agree
    // word for word.
    EXPECT_EQ(refused.error(), wexel::parse_page_json(text).error());
  }
}

// A plug-in whose command throws.
class ThrowingPlugin final : public wexel::Plugin {
 public:
  std::string_view name() const override { return "throws"; }
  // "type" throws from inside the JSON library, "later" throws in a spawned task, and any other
  // command, such as "main", throws straight from this call.
  bool handle(std::string_view command, wexel::Invoke& invoke) override {
    // The key exists, so the default is not used; converting its null to a string throws, and the
    // throw at the end is not reached.
    if (command == "type") (void)Json({{"kind", nullptr}}).value("kind", "");
    if (command == "later") {
      // The task holds its own copy of the responder, so the call stays open after handle()
      // returns and is answered when the last copy goes away.
      invoke.app.runtime().spawn(
          [responder = invoke.responder] { throw std::runtime_error("thrown in a task"); });
      return true;
    }
    throw std::runtime_error("thrown on the main thread");
  }
};

// Lets plug-in commands through to their plug-in. With the default context they are refused
// earlier, and the exceptions would never be thrown.
class AllowEverything final : public wexel::Authority {
 public:
  wexel::Status check(std::string_view, const wexel::CallOrigin&) const override { return {}; }
};

TEST(PiecesTaken, APieceAskedForAgainCountsOnce) {
  // Pieces are numbered from 0 and may come in any order. take() returns true once the last
  // missing one arrives, here piece 1 after 0 and 2.
  wexel::PiecesTaken taken(3);
  EXPECT_FALSE(taken.take(0));
  EXPECT_FALSE(taken.take(0));
  EXPECT_FALSE(taken.take(0));  // asked for three times, still one of three
  EXPECT_FALSE(taken.take(2));
  EXPECT_TRUE(taken.take(1));
  wexel::PiecesTaken one(1);
  EXPECT_TRUE(one.take(0));
}

TEST(Ipc, AnExceptionInACommandIsItsErrorReplyAndTheProgramGoesOn) {
  wexel::Context ctx;
  ctx.authority = std::make_unique<AllowEverything>();
  auto app = wexel::make_headless_app(std::move(ctx));
  ASSERT_TRUE(app.register_plugin(std::make_unique<ThrowingPlugin>()));
  auto call = [&](const char* cmd) {
    auto r = wexel::call_headless(app, {cmd, Json::object(), {"main", "wexel://localhost"}, {}});
    return std::to_string(r.status) + " " + std::string(r.body.begin(), r.body.end());
  };
  EXPECT_EQ(call("plugin:throws|main"), "400 \"thrown on the main thread\"");
  // Only the first 22 characters are compared, enough to show a JSON library exception without
  // depending on the rest of its wording.
  EXPECT_EQ(call("plugin:throws|type").substr(0, 22), "400 \"[json.exception.t");
  // A task that throws leaves its call answered (its responder is dropped unanswered).
  EXPECT_EQ(call("plugin:throws|later"), "400 \"the command ended without an answer\"");
  EXPECT_TRUE(app.runtime().wait_idle(std::chrono::seconds(5)));
  // An int is not a std::exception, so a handler for that type alone would not catch it.
  app.runtime().spawn([] { throw 42; });
  EXPECT_TRUE(app.runtime().wait_idle(std::chrono::seconds(5)));
  // Unlike spawn(), this hands the exception back to whoever calls get().
  auto pool = app.runtime().spawn_blocking([]() -> int { throw std::runtime_error("pool"); });
  EXPECT_THROW(pool.get(), std::runtime_error);
}

TEST(MainQueue, AFunctionThatThrowsDoesNotStopTheOnesAfterIt) {
  wexel::MainQueue queue;
  std::vector<int> ran;
  queue.post([&] { ran.push_back(1); });
  queue.post([] { throw std::runtime_error("posted"); });
  queue.post([&] { ran.push_back(3); });
  // The passes do not block, and their number is bounded so that a lost function fails the test
  // instead of hanging it. Two entries are enough to stop, because the throwing function adds
  // none.
  for (int i = 0; i < 100 && ran.size() < 2; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

// The channel messages a window would get, in order, through a main-loop queue.
class ChannelLog final : public wexel::PageHost {
 public:
  std::vector<std::string> messages;
  // Delivery waits for a turn of the main loop. That gap between sending and arriving is what lets
  // the channel test commit a document while messages are still queued.
  void post(std::function<void()> fn) override { queue.post(std::move(fn)); }
  void emit(std::string_view, std::string_view, const wexel::OrderedJson&, double) override {}
  void channel(std::uint64_t id, std::uint64_t index, const wexel::OrderedJson& m) override {
    // Written as id, index and JSON, so the text a sent first on channel 5 becomes 5,0,"a" with
    // its quotes.
    messages.push_back(std::to_string(id) + "," + std::to_string(index) + "," + m.dump());
  }
  void eval(std::string_view, const std::string&) override {}
  wexel::Status set_zoom(std::string_view, double) override { return {}; }
  bool has_window() const override { return false; }
  wexel::MainQueue queue;
};

// Runs every pass rather than stopping at an expected count, so that a message which should have
// been dropped has the chance to show up.
void run_posted() {
  for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(Channels, MessageCountersStartAgainWhenANewDocumentCommits) {
  auto core = std::make_shared<wexel::AppCore>(wexel::Context{});
  auto log = std::make_shared<ChannelLog>();
  core->set_page_host(log);
  const auto app = core->handle();
  ASSERT_TRUE(app.send_to_channel(5, "a"));
  ASSERT_TRUE(app.send_to_channel(5, "b"));
  run_posted();
  // A reload: the new document numbers its channels from scratch and may reuse id 5.
  core->document_committed();
  ASSERT_TRUE(app.send_to_channel(5, "c"));
  // Numbered for the old document but not yet delivered when the new one commits: dropped.
  ASSERT_TRUE(app.send_to_channel(5, "stale"));
  // Nothing has been delivered since the last commit, so both "c" and "stale" are still queued and
  // are dropped. "d" then starts again at index 0.
  core->document_committed();
  ASSERT_TRUE(app.send_to_channel(5, "d"));
  run_posted();
  EXPECT_EQ(log->messages, (std::vector<std::string>{"5,0,\"a\"", "5,1,\"b\"", "5,0,\"d\""}));
  core->set_page_host(nullptr);
}

TEST(Headless, RecordsEventsAndChannelMessagesInOrder) {
  auto app = wexel::make_headless_app();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) (void)app.emit("tick", wexel::OrderedJson{{"t", t}, {"i", i}});
    });
  for (auto& t : threads) t.join();
  auto events = wexel::recorded_events(app);
  ASSERT_EQ(events.size(), 400u);
  // Starting at -1 makes 0 the first number expected from each thread. Events of different threads
  // may interleave freely, but within one thread each number must follow the last, so a lost,
  // repeated or swapped event fails.
  std::vector<int> last(4, -1);
  for (const auto& e : events) {
    const int t = e.payload["t"], i = e.payload["i"];
    EXPECT_EQ(i, last[static_cast<std::size_t>(t)] + 1);
    last[static_cast<std::size_t>(t)] = i;
  }
  wexel::Channel ch(app, 7);
  (void)ch.send({{"event", "started"}});
  (void)ch.send({{"event", "finished"}});
  auto messages = wexel::recorded_channel_messages(app, 7);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["event"], "finished");
}

}  // namespace
