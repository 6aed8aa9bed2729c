#include "wexel/plugins.h"

namespace wexel::plugins {

namespace {

class NamedPlugin final : public Plugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view, Invoke&) override { return false; }

 private:
  std::string_view name_;
};

}  // namespace

std::unique_ptr<Plugin> dialog() { return std::make_unique<NamedPlugin>("dialog"); }
std::unique_ptr<Plugin> fs() { return std::make_unique<NamedPlugin>("fs"); }
std::unique_ptr<Plugin> store() { return std::make_unique<NamedPlugin>("store"); }

}  // namespace wexel::plugins
