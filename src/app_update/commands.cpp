#include "app_update/commands.h"

#include <algorithm>
#include <cctype>

namespace orvik_lib::app_update {

namespace {
constexpr const char* kUnavailable = "software update is not available in this build";

class UpdaterPlugin final : public wexel::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  bool handle(std::string_view, wexel::Invoke&) override { return false; }
};
}  // namespace

bool updater_configured(const wexel::AppConfig& config) {
  auto it = config.plugins.find("updater");
  if (it == config.plugins.end() || !it->second.is_object()) return false;
  auto key = it->second.find("pubkey");
  if (key == it->second.end() || !key->is_string()) return false;
  const auto& text = key->get_ref<const std::string&>();
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return !std::isspace(c); });
}

std::unique_ptr<wexel::Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

wexel::Result<wexel::OrderedJson> app_update_check(const wexel::AppHandle&, PendingUpdate&,
                                                   const std::string&, const std::string&,
                                                   std::optional<std::uint64_t>) {
  return wexel::err(kUnavailable);
}

wexel::Result<wexel::OrderedJson> app_update_install(const wexel::AppHandle&, PendingUpdate&,
                                                     const wexel::Channel&) {
  return wexel::err(kUnavailable);
}

}  // namespace orvik_lib::app_update
