/*
 * Checks the permission tables and the command authority built on them. Manifests give each module
 * its permissions, sets and defaults; resolving the main window's permissions against them must
 * yield exactly the granted command list, and the authority must hold one grant for each of those
 * names. Calls made of a command, a window label and an origin are then put to that authority, and
 * the label patterns that grants are matched with are tried on their own. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "config/authority.h"

namespace {

using orvik_lib::config::build_runtime_authority;
using orvik_lib::config::granted_commands;
using orvik_lib::config::main_window_permissions;
using orvik_lib::config::permission_manifests;
using orvik_lib::config::resolve_allowed_commands;
using orvik_lib::config::WindowPattern;

constexpr const char* kApp = "wexel://localhost";

TEST(PermissionManifests, FifteenModulesWithTheirPermissionsSetsAndDefaults) {
  // Expected sizes for one module, plus the first entry of its default set as a check on content
  // and order.
  struct Row {
    const char* module;
    std::size_t permissions, sets, defaults;
    const char* first_default;
  };
  // "core" has no permissions of its own: its nine defaults name the default sets of other
  // modules, such as "core:path:default".
  const Row rows[] = {
      {"core", 0, 0, 9, "core:path:default"},
      {"core:app", 30, 0, 8, "allow-version"},
      {"core:event", 8, 0, 4, "allow-listen"},
      {"core:image", 10, 0, 5, "allow-new"},
      {"core:menu", 44, 0, 22, "allow-new"},
      {"core:path", 16, 0, 8, "allow-resolve-directory"},
      {"core:resources", 2, 0, 1, "allow-close"},
      {"core:tray", 24, 0, 12, "allow-new"},
      {"core:webview", 36, 0, 4, "allow-get-all-webviews"},
      {"core:window", 156, 0, 28, "allow-get-all-windows"},
      {"dialog", 10, 0, 3, "allow-message"},
      {"fs", 140, 151, 3, "create-app-specific-dirs"},
      {"log", 2, 0, 1, "allow-log"},
      {"store", 34, 0, 17, "allow-load"},
      {"updater", 8, 0, 4, "allow-check"},
  };
  const auto& manifests = permission_manifests();
  // The equal count together with the lookup of every row rules out both a missing module and an
  // extra one.
  EXPECT_EQ(manifests.size(), std::size(rows));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.module);
    const auto it = manifests.find(row.module);
    // Fatal, because the iterator is dereferenced right after; the size check on default_set is
    // fatal for the same reason, as front() needs an element.
    ASSERT_NE(it, manifests.end());
    EXPECT_EQ(it->second.permissions.size(), row.permissions);
    EXPECT_EQ(it->second.sets.size(), row.sets);
    ASSERT_EQ(it->second.default_set.size(), row.defaults);
    EXPECT_EQ(it->second.default_set.front(), row.first_default);
  }
  // The exceptions to one command per permission.
  const auto& dialog = manifests.at("dialog").permissions;
  // The permissions for confirm and ask both name the command "message", so allowing or denying
  // either one acts on that shared command.
  EXPECT_EQ(dialog.at("allow-confirm").allow, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog.at("deny-ask").deny, std::vector<std::string>{"message"});
  const auto& fs = manifests.at("fs");
  EXPECT_EQ(fs.permissions.at("allow-write-file").allow,
            (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.permissions.at("allow-read-text-file-lines").allow.size(), 2u);
  // A scope permission carries paths, whereas a command permission such as allow-write-file
  // carries commands and leaves its paths empty.
  EXPECT_EQ(fs.permissions.at("scope-appdata-recursive").scope_paths,
            (std::vector<std::string>{"$APPDATA", "$APPDATA/**"}));
  EXPECT_TRUE(fs.permissions.at("allow-write-file").scope_paths.empty());
}

TEST(PermissionManifests, TheGrantTableIsExactlyWhatTheWindowsPermissionsResolveTo) {
  auto resolved = resolve_allowed_commands(permission_manifests(), main_window_permissions());
  ASSERT_TRUE(resolved) << resolved.error();
  const std::vector<std::string> table(granted_commands().begin(), granted_commands().end());
  // Vectors compare element by element, so resolving must give the commands in the table's sorted
  // order and without duplicates, not merely the same names.
  EXPECT_EQ(*resolved, table);
  EXPECT_EQ(table.size(), 117u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));

  // One unknown name fails the whole resolution, and the error repeats that name.
  auto unknown = resolve_allowed_commands(permission_manifests(), {"fs:allow-everything"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown permission: fs:allow-everything");
}

TEST(RuntimeAuthority, EveryGrantedNameHasOneGrantForTheMainWindowOnly) {
  auto authority = build_runtime_authority();
  ASSERT_TRUE(authority);
  const auto& grants = (*authority)->grants();
  EXPECT_EQ(grants.allowed.size(), 117u);
  EXPECT_TRUE(grants.denied.empty());
  EXPECT_FALSE(grants.app_has_manifest);
  for (const auto& [name, list] : grants.allowed) {
    // Fatal, since list[0] is read next. A single grant holds the local origin and the one window
    // pattern "main"; the empty webview list means that no webview is named.
    ASSERT_EQ(list.size(), 1u) << name;
    EXPECT_TRUE(list[0].local_origin);
    ASSERT_EQ(list[0].windows.size(), 1u);
    EXPECT_EQ(list[0].windows[0].text(), "main");
    EXPECT_TRUE(list[0].webviews.empty());
  }
  EXPECT_EQ((*authority)->manifests().size(), 15u);
}

TEST(RuntimeAuthority, ChecksEachCallByNameWindowAndOrigin) {
  struct Case {
    const char* command;
    const char* window;
    const char* origin;
    // The expected verdict; for a refusal the loop below checks the error text as well.
    bool allowed;
  };
  const Case cases[] = {
      // Granted plug-in commands from the app's own page in the window "main".
      {"plugin:store|set", "main", kApp, true},
      {"plugin:store|load", "main", kApp, true},
      {"plugin:resources|close", "main", kApp, true},
      {"plugin:dialog|save", "main", kApp, true},
      {"plugin:dialog|open", "main", kApp, true},
      {"plugin:fs|write_file", "main", kApp, true},
      {"plugin:fs|read_text_file", "main", kApp, true},
      {"plugin:webview|set_webview_zoom", "main", kApp, true},
      {"plugin:window|title", "main", kApp, true},
      {"plugin:path|join", "main", kApp, true},
      // Not granted.
      {"plugin:dialog|message", "main", kApp, false},
      {"plugin:dialog|confirm", "main", kApp, false},
      {"plugin:dialog|ask", "main", kApp, false},
      {"plugin:fs|read_file", "main", kApp, false},
      {"plugin:fs|mkdir", "main", kApp, false},
      {"plugin:fs|exists", "main", kApp, false},
      {"plugin:window|set_size", "main", kApp, false},
      {"plugin:window|set_title", "main", kApp, false},
      {"plugin:window|close", "main", kApp, false},
      {"plugin:updater|check", "main", kApp, false},
      {"plugin:log|log", "main", kApp, false},
      {"plugin:store|set ", "main", kApp, false},
      {"plugin:STORE|set", "main", kApp, false},
      {"plugin:", "main", kApp, false},
      // Another window, or no window at all.
      {"plugin:store|set", "settings", kApp, false},
      {"plugin:store|set", "mainx", kApp, false},
      {"plugin:store|set", "", kApp, false},
      // Another origin.
      {"plugin:store|set", "main", "https://elsewhere.example", false},
      {"plugin:store|set", "main", "wexel://localhost.evil", false},
      {"plugin:store|set", "main", "", false},
      // The program's own commands: unchecked for the app's pages, refused elsewhere.
      {"app_update_check", "main", kApp, true},
      {"app_update_check", "other", kApp, true},
      {"no_such_command", "main", kApp, true},
      {"app_update_check", "main", "https://elsewhere.example", false},
      {"audio_clock_now", "main", "null", false},
  };
  auto authority = build_runtime_authority();
  ASSERT_TRUE(authority);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " from " + c.window + " at " + c.origin);
    auto result = (*authority)->check(c.command, {c.window, c.origin});
    EXPECT_EQ(result.ok(), c.allowed);
    // The error is read only from a result that really failed; a wrong verdict has already been
    // reported above. The text repeats the command as it was sent, including the trailing space of
    // "plugin:store|set ".
    if (!c.allowed && !result.ok()) {
      EXPECT_EQ(result.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
}

TEST(WindowPattern, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // In "a*b*c" on "abxbxc" the first star takes nothing and the second takes "xbx"; "abxbx" fails
  // for want of a final c. For "*-[ab]" on "x-y-b" the star must reach past the first dash and
  // take "x-y". A "?" stands for exactly one character, so "m?in" refuses "min".
  const Case cases[] = {
      {"main", "main", true},    {"main", "Main", false},   {"main", "main2", false},
      {"main*", "main2", true},  {"*", "", true},           {"m?in", "moin", true},
      {"m?in", "min", false},    {"w[12]", "w2", true},     {"w[12]", "w3", false},
      {"*-[ab]", "x-y-b", true}, {"a*b*c", "abxbxc", true}, {"a*b*c", "abxbx", false},
  };
  for (const auto& c : cases) {
    auto p = WindowPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
  // An empty pattern, an unclosed class and an empty class do not compile. The empty pattern is
  // thus an error, while "*" is valid and matches even an empty label.
  for (const char* bad : {"", "w[", "w[]"}) EXPECT_FALSE(WindowPattern::compile(bad)) << bad;
}

}  // namespace
