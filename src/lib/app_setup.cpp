#include "lib/app_setup.h"

#include "app_update/commands.h"
#include "app_update/pending_update.h"
#include "config/app_config.h"

namespace orvik_lib {

wexel::Status app_setup(const wexel::AppHandle& app) {
  const auto& config = app.config();
  if (config.identifier == config::kBaseIdentifier) return {};
  if (app_update::updater_configured(config)) {
    if (auto registered = app.register_plugin(app_update::make_updater_plugin()); !registered)
      return registered;
  }
  // An existing slot is kept.
  (void)app.manage(std::make_shared<app_update::PendingUpdate>());
  return {};
}

}  // namespace orvik_lib
