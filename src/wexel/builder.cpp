/*
 * Collects handlers, plug-ins and state, then moves them into one shared core that the finished
 * App runs on.
 */
#include "wexel/builder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "wexel/core.h"
#include "wexel/window.h"

namespace wexel {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
  // flush before it.
  std::_Exit(101);
}

AppHandle App::handle() const { return core_->handle(); }

void App::run() { run_event_loop(core_); }

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(std::function<Status(const AppHandle&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<App> Builder::build(Context context) {
  auto init = init_toolkit(context.config.identifier);
  if (!init) return err(init.error());
  auto core = std::make_shared<AppCore>(std::move(context));
  // State, handler and hook are in place before plug-ins register, because registration runs each
  // plug-in's setup. The first failing setup ends the build.
  core->state.absorb(state_);
  core->handler = std::move(handler_);
  core->setup = std::move(setup_);
  auto handle = core->handle();
  for (auto& p : plugins_) {
    if (auto s = handle.register_plugin(std::move(p)); !s) return err(s.error());
  }
  plugins_.clear();
  return App(std::move(core));
}

}  // namespace wexel
