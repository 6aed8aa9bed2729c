/*
 * Sends commands to the app the way its page does, as "plugin:module|command" with JSON arguments,
 * and compares the reply's value or its exact error text. The fixture's call() carries each
 * request and returns the reply; the event tests also read back what the app recorded, in the
 * order it was emitted. Several cases show which check comes first when a request could be refused
 * for more than one reason.
 */
#include "plugin_fixture.h"

namespace {

using quillan_test::PluginFixture;
using wexel::Json;

using BuiltinModules = PluginFixture;

TEST_F(BuiltinModules, AppFacts) {
  EXPECT_EQ(call("plugin:app|name").value, "Quillan");
  EXPECT_EQ(call("plugin:app|version").value, "0.159.0");
  EXPECT_EQ(call("plugin:app|identifier").value, "com.example.plugins");
  EXPECT_EQ(call("plugin:app|wexel_version").value, "1.0.0");
  EXPECT_TRUE(call("plugin:app|bundle_type").ok());
}

TEST_F(BuiltinModules, Paths) {
  struct Case {
    const char* cmd;
    Json args;
    Json expected;  // a string that starts with "error:" expects that error
  };
  // Joining "a", "b/" and "../c.txt" gives a/b/../c.txt, which folds to a/c.txt, while an absolute
  // later part such as "/y" discards what stands before it. For basename, the `ext` "pdf" takes
  // the dot away too and leaves "c"; ".png" does not match, so the name stays whole.
  const Case cases[] = {
      {"join", {{"paths", {"a", "b/", "../c.txt"}}}, "a/c.txt"},
      {"join", {{"paths", {"/x", "/y"}}}, "/y"},
      {"normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
      {"normalize", {{"path", ""}}, "."},
      {"dirname", {{"path", "/a/b/c.pdf"}}, "/a/b"},
      {"dirname", {{"path", "/"}}, "error:path has no parent: /"},
      {"basename", {{"path", "/a/b/c.pdf"}}, "c.pdf"},
      {"basename", {{"path", "/a/b/c.pdf"}, {"ext", "pdf"}}, "c"},
      {"basename", {{"path", "/a/b/c.pdf"}, {"ext", ".png"}}, "c.pdf"},
      {"extname", {{"path", "/a/b/报告.pdf"}}, "pdf"},
      {"extname", {{"path", "/a/b/README"}}, "error:path has no extension: /a/b/README"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
      {"resolve", {{"paths", {"/base", "x", "..", "y"}}}, "/base/y"},
      {"resolve_directory", {{"directory", "Nowhere"}}, "error:unknown base directory: Nowhere"},
      {"join",
       {{"paths", "a"}},
       "error:invalid args `paths` for command `plugin:path|join`: expected a list of paths"},
  };
  for (const auto& c : cases) {
    auto r = call(std::string("plugin:path|") + c.cmd, c.args);
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    // The type is tested first because get<std::string>() throws on the boolean results. rfind
    // from position 0 matches a prefix alone, and substr(6) drops the six characters of "error:".
    if (c.expected.is_string() && c.expected.get<std::string>().rfind("error:", 0) == 0) {
      EXPECT_EQ(r.error(), c.expected.get<std::string>().substr(6));
    } else {
      EXPECT_EQ(r.value, c.expected);
    }
  }
  // With `path` the result is joined to the base directory; without it, the directory itself comes
  // back.
  EXPECT_EQ(call("plugin:path|resolve_directory",
                 {{"directory", "AppData"}, {"path", "lumora-data.json"}})
                .value,
            (data_dir / "lumora-data.json").string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "AppLog"}}).value,
            (root / "state" / "com.example.plugins" / "logs").string());
}

TEST_F(BuiltinModules, EventsFromThePageReachTheirTargets) {
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "lumora-sync"}, {"payload", {{"n", 1}}}}).ok());
  ASSERT_TRUE(
      call("plugin:event|emit_to", {{"target", "main"}, {"event", "a:b/c_d-e"}, {"payload", 2}})
          .ok());
  // Kind "Any" is recorded with an empty target, just like a plain emit, and the left-out payload
  // as null.
  ASSERT_TRUE(call("plugin:event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "all"}}).ok());
  const auto events = wexel::recorded_events(app);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event, "lumora-sync");
  EXPECT_EQ(events[0].payload, wexel::OrderedJson({{"n", 1}}));
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[1].target, "main");
  EXPECT_EQ(events[1].payload, 2);
  EXPECT_EQ(events[2].target, "");
  EXPECT_TRUE(events[2].payload.is_null());

  for (const char* bad : {"", "two words", "quote\"", "semi;colon"}) {
    EXPECT_EQ(call("plugin:event|emit", {{"event", bad}}).error(),
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  // Still three: the refused names were not recorded.
  EXPECT_EQ(wexel::recorded_events(app).size(), 3u);
  auto id =
      call("plugin:event|listen", {{"event", "x"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  ASSERT_TRUE(id.ok());
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", id.value}}).ok());
}

TEST_F(BuiltinModules, WrongTypedTargetsOfEmitToAreErrorReplies) {
  const std::string refused =
      "invalid args `target` for command `plugin:event|emit_to`: expected a window label";
  // Null, numbers and an array stand where a label or an object with a usable label is expected,
  // and each gets the same error reply.
  for (const Json& target :
       {Json({{"kind", nullptr}}), Json({{"kind", 1}}), Json({{"label", nullptr}}),
        Json({{"kind", nullptr}, {"label", 5}}), Json::array(), Json(nullptr), Json(3)}) {
    SCOPED_TRACE(target.dump());
    EXPECT_EQ(
        call("plugin:event|emit_to", {{"event", "x"}, {"target", target}, {"payload", 1}}).error(),
        refused);
  }
  // A string kind that is not "Any" falls through to the label.
  ASSERT_TRUE(call("plugin:event|emit_to",
                   {{"event", "x"}, {"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}})
                  .ok());
  EXPECT_EQ(wexel::recorded_events(app).back().target, "main");
}

// These get past the permission check and fail for want of an implementation; a refused command
// would answer "not allowed by ACL", as in the zoom test.
TEST_F(BuiltinModules, GrantedCommandsThePageNeverUsesAnswerNotSupported) {
  for (const char* cmd : {"plugin:window|title", "plugin:window|inner_size", "plugin:menu|new",
                          "plugin:tray|new", "plugin:image|from_bytes",
                          "plugin:app|register_listener", "plugin:webview|get_all_webviews"}) {
    EXPECT_EQ(call(cmd).error(), std::string(cmd) + " is not supported by this application");
  }
}

// Shows the order of the checks. A good factor gets as far as the window lookup, 0 and "big" are
// refused before it although no window exists, and from "settings" even the good factor stops at
// the permission check.
TEST_F(BuiltinModules, ZoomNeedsAWindowAndAPositiveFactor) {
  EXPECT_EQ(call("plugin:webview|set_webview_zoom", {{"value", 0.8}}).error(),
            "window not found: main");
  EXPECT_EQ(call("plugin:webview|set_webview_zoom", {{"value", 0}}).error(),
            "invalid zoom factor: 0");
  EXPECT_EQ(
      call("plugin:webview|set_webview_zoom", {{"value", "big"}}).error(),
      "invalid args `value` for command `plugin:webview|set_webview_zoom`: expected a number");
  EXPECT_EQ(call("plugin:webview|set_webview_zoom", {{"value", 0.8}}, "settings").error(),
            "Command plugin:webview|set_webview_zoom not allowed by ACL");
}

}  // namespace
