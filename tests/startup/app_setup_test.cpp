#include <gtest/gtest.h>

#include "app_update/commands.h"
#include "app_update/pending_update.h"
#include "config/app_config.h"
#include "lib/app_setup.h"
#include "wexel/headless.h"

namespace {

wexel::AppHandle app_with(std::string identifier, std::string pubkey) {
  wexel::Context ctx;
  ctx.config = orvik_lib::config::app_config();
  ctx.config.identifier = std::move(identifier);
  ctx.config.plugins["updater"]["pubkey"] = std::move(pubkey);
  return wexel::make_headless_app(std::move(ctx));
}

TEST(AppSetup, BaseEditionRegistersNothing) {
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

  auto blank = app_with("com.lumora.tempodeck.online", "  ");
  ASSERT_TRUE(orvik_lib::app_setup(blank));
  EXPECT_TRUE(blank.register_plugin(orvik_lib::app_update::make_updater_plugin()));
}

}  // namespace
