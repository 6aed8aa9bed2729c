// Assembling and running the application.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "wexel/app.h"

namespace wexel {

// Prints one line to standard error and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  AppHandle handle() const;
  // Creates the configured windows, runs the setup hook and then the event loop
  // until the application exits.
  void run();

 private:
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    if (!state_.manage<T>(std::move(value))) fatal(state_already_managed_text(type_name<T>()));
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(std::function<Status(const AppHandle&)> hook);
  // Builds the application around the context (main thread).
  Result<App> build(Context context);

 private:
  StateRegistry state_;
  InvokeHandler handler_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::function<Status(const AppHandle&)> setup_;
};

}  // namespace wexel
