/*
 * Checks two stages of start-up: what app_setup leaves on a headless app, and how create_context
 * treats a build that succeeds, throws or returns an error. The app tests vary only the identifier
 * and the updater key, then look at the managed state or try a registration to see what setup did.
 * The context tests pass in their own build function, so failures can be forced without touching
 * the real configuration.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "app_update/commands.h"
#include "app_update/pending_update.h"
#include "config/app_config.h"
#include "config/authority.h"
#include "lib/app_setup.h"
#include "lib/run.h"
#include "wexel/headless.h"

namespace {

// Starts from the real configuration and overrides two values. Both must be set before the context
// is moved into the app.
wexel::AppHandle app_with(std::string identifier, std::string pubkey) {
  wexel::Context ctx;
  ctx.config = orvik_lib::config::app_config();
  ctx.config.identifier = std::move(identifier);
  ctx.config.plugins["updater"]["pubkey"] = std::move(pubkey);
  return wexel::make_headless_app(std::move(ctx));
}

TEST(AppSetup, BaseEditionRegistersNothing) {
  // The key is not blank here, so the missing slot can only come from the identifier.
  auto app = app_with("com.lumora.tempodeck", "RWQkey");
  ASSERT_TRUE(orvik_lib::app_setup(app));
  EXPECT_EQ(app.try_state<orvik_lib::app_update::PendingUpdate>(), nullptr);
}

TEST(AppSetup, OtherIdentifiersAlwaysGetThePendingSlot) {
  // An identifier that only begins with the base one is not the base edition.
  for (const char* key : {"", "   \t", "RWQkey"}) {
    auto app = app_with("com.lumora.tempodeck.online", key);
    ASSERT_TRUE(orvik_lib::app_setup(app)) << key;
    EXPECT_NE(app.try_state<orvik_lib::app_update::PendingUpdate>(), nullptr) << key;
  }
}

TEST(AppSetup, KeepsAnExistingPendingSlot) {
  auto app = app_with("com.lumora.tempodeck.online", "");
  // The test keeps its own pointer, so the last check compares identity: a slot replaced by a
  // fresh one would fail, even with equal contents.
  auto existing = std::make_shared<orvik_lib::app_update::PendingUpdate>();
  ASSERT_TRUE(app.manage(existing));
  ASSERT_TRUE(orvik_lib::app_setup(app));
  EXPECT_EQ(app.try_state<orvik_lib::app_update::PendingUpdate>(), existing);
}

TEST(AppSetup, RegistersTheUpdaterOnlyWithAKey) {
  auto with_key = app_with("com.lumora.tempodeck.online", "RWQkey");
  ASSERT_TRUE(orvik_lib::app_setup(with_key));
  // A second registration of the same plug-in is refused, which shows the first happened.
  EXPECT_FALSE(with_key.register_plugin(orvik_lib::app_update::make_updater_plugin()));

  // A key of blanks counts as no key: setup still succeeds, and the plug-in's place is free for
  // the registration below.
  auto blank = app_with("com.lumora.tempodeck.online", "  ");
  ASSERT_TRUE(orvik_lib::app_setup(blank));
  EXPECT_TRUE(blank.register_plugin(orvik_lib::app_update::make_updater_plugin()));
}

}  // namespace

namespace {

using ContextResult = wexel::Result<wexel::Context>;

// Context creation: a build that throws or fails ends the process with the start-up
// texts and status 101, not with an abort.
TEST(ContextCreation, AThrowingBuildPrintsTheFatalTextAndExitsWith101) {
  const auto throwing = [](std::unique_ptr<wexel::Assets>) -> ContextResult {
    throw std::runtime_error("a compiled-in value broke");
  };
  // The statement runs in a child process whose stderr must match. The closing "\n$" rejects
  // output after the fatal text, and a death by signal would not count as exit code 101.
  EXPECT_EXIT(orvik_lib::create_context(throwing, nullptr), testing::ExitedWithCode(101),
              "thread 'generated wexel context creation' panicked: a compiled-in value "
              "broke\nthe generated Wexel `Context` panicked during creation\n$");
  // An error value takes the same exit as an exception, with its message in the same place.
  const auto failing = [](std::unique_ptr<wexel::Assets>) -> ContextResult {
    return wexel::err("invalid package version: x");
  };
  EXPECT_EXIT(orvik_lib::create_context(failing, nullptr), testing::ExitedWithCode(101),
              "panicked: invalid package version: x\nthe generated Wexel `Context` panicked "
              "during creation\n$");
}

TEST(ContextCreation, TheRealBuildSucceedsOnItsThread) {
  auto ctx = orvik_lib::create_context(&orvik_lib::config::build_app_context, nullptr);
  // This is not the base identifier, so app_setup would give such an app the pending slot.
  EXPECT_EQ(ctx.config.identifier, "com.lumora.tempodeck.online");
  EXPECT_NE(ctx.authority, nullptr);
}

// A grant table that cannot be built is an error value, not an exit.
TEST(ContextCreation, AnAuthorityThatCannotBeBuiltIsAnError) {
  // An unclosed bracket is an invalid pattern, and its text comes back in the message.
  auto broken = orvik_lib::config::build_runtime_authority("[");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "invalid window pattern: [");
  EXPECT_TRUE(orvik_lib::config::make_runtime_authority());
}

}  // namespace
