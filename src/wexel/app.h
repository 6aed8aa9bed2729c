// The running application as commands, plug-ins and tasks see it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wexel/assets.h"
#include "wexel/authority.h"
#include "wexel/config.h"
#include "wexel/ipc.h"
#include "wexel/json.h"
#include "wexel/result.h"
#include "wexel/runtime.h"
#include "wexel/state.h"

namespace wexel {

class AppCore;
class Plugin;

// A cheap, copyable handle to the application, usable from any thread.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  bool valid() const { return core_ != nullptr; }
  const AppConfig& config() const;
  const PackageInfo& package_info() const;
  const Assets& assets() const;
  Runtime& runtime() const;
  StateRegistry& state() const;

  template <class T>
  std::shared_ptr<T> try_state() const {
    return state().template try_get<T>();
  }
  // Registers a value; false when one of that type is already managed (kept).
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return state().template manage<T>(std::move(value));
  }

  // Sends an event to every page. Callable from any thread; events reach the page
  // in the order they were emitted. Fails once the application is shutting down.
  Status emit(std::string_view event, const OrderedJson& payload) const;
  // Sends an event to the pages of the window with this label only.
  Status emit_to(std::string_view window_label, std::string_view event,
                 const OrderedJson& payload) const;
  // Delivers one message to a page's message channel, in order.
  Status send_to_channel(std::uint64_t channel_id, const OrderedJson& message) const;

  // ${XDG_DATA_HOME:-~/.local/share}/<identifier>
  Result<std::filesystem::path> app_data_dir() const;
  // ${XDG_STATE_HOME:-~/.local/state}/<identifier>/logs (not created here)
  Result<std::filesystem::path> app_log_dir() const;

  // Runs `fn` on the main thread, after everything posted before it.
  void run_on_main(std::function<void()> fn) const;

  // Registers a plug-in on the running application (main thread).
  Status register_plugin(std::unique_ptr<Plugin> plugin) const;

  // Restarts the application with the same arguments. Returns only on failure.
  Status restart() const;

  // Evaluates a script in the page of the main window (main thread, in order).
  void eval_in_page(std::string script) const;

  // Ends the page's process of every window and loads the page again in a new process, the
  // way a crashed page is loaded again, telling it `reason` (any thread; done after the
  // calls already posted).
  Status restart_page(std::string_view reason) const;

  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// A page-created message channel, passed to a command as "__CHANNEL__:<id>".
class Channel {
 public:
  Channel(AppHandle app, std::uint64_t id) : app_(std::move(app)), id_(id) {}
  // Parses a channel argument; the error is the dispatcher's invalid-channel text.
  static Result<Channel> parse(AppHandle app, std::string_view value);
  static std::string invalid_text(std::string_view value);
  std::uint64_t id() const { return id_; }
  Status send(const OrderedJson& message) const { return app_.send_to_channel(id_, message); }

 private:
  AppHandle app_;
  std::uint64_t id_;
};

struct Invoke {
  InvokeRequest request;
  std::shared_ptr<Responder> responder;
  AppHandle app;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Script injected into every page before the page's own scripts run.
  virtual std::string init_script() const { return {}; }
  // Runs once when the plug-in is registered on the running application.
  virtual Status setup(const AppHandle&) { return {}; }
  // Runs once when the application exits, after the event loop ended (main thread).
  virtual void exit(const AppHandle&) {}
  // Handles "plugin:<name>|<command>" (main thread, after the permission check).
  // Returns false when the plug-in has no such command.
  virtual bool handle(std::string_view command, Invoke& invoke) = 0;
  // The member of a command's JSON argument that the plug-in takes as text, checked but
  // not parsed (InvokeRequest::texts); empty for none.
  virtual std::string_view text_argument(std::string_view /*command*/) const { return {}; }
};

struct Context {
  AppConfig config;
  PackageInfo package_info;
  std::optional<Icon> app_icon;
  Icon default_window_icon;
  std::unique_ptr<Authority> authority;
  std::unique_ptr<Assets> assets;
};

}  // namespace wexel
