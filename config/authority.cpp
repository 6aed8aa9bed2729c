#include "config/authority.h"

#include <set>
#include <string>

#include "wexel/text.h"

namespace orvik_lib::config {

namespace {

constexpr std::string_view kAppOrigin = "wexel://localhost";
constexpr std::string_view kAclDenied = "Command {} not allowed by ACL";

class RuntimeAuthority final : public wexel::Authority {
 public:
  wexel::Status check(std::string_view command, const wexel::CallOrigin& caller) const override {
    const bool from_app = caller.origin == kAppOrigin;
    if (command.rfind("plugin:", 0) != 0) {
      if (from_app) return {};
      return wexel::err(wexel::format_text(kAclDenied, {command}));
    }
    if (from_app && caller.window_label == "main" && granted_.count(std::string(command)))
      return {};
    return wexel::err(wexel::format_text(kAclDenied, {command}));
  }

 private:
  std::set<std::string> granted_;
};

}  // namespace

std::unique_ptr<wexel::Authority> make_runtime_authority() {
  return std::make_unique<RuntimeAuthority>();
}

}  // namespace orvik_lib::config
