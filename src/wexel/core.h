// The application core behind every AppHandle. Internal to the shell.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wexel/app.h"

namespace wexel {

// Runs posted functions on the main loop, strictly in the order posted.
class MainQueue {
 public:
  void post(std::function<void()> fn);
  void drain();

 private:
  std::mutex m_;
  std::deque<std::function<void()>> q_;
  bool scheduled_ = false;
};

// Where the pages live: the window backend, or a recorder for tests and tools without a
// window. The core hands everything for the pages to post(); the other functions run only
// inside what was posted, on the page side, in the order posted.
class PageHost {
 public:
  virtual ~PageHost() = default;
  // Runs `fn` on the page side after everything posted before it (any thread).
  virtual void post(std::function<void()> fn) = 0;
  // An event for the pages of one window (every window when the label is empty), emitted at
  // `emitted_ms` (monotonic clock, ms).
  virtual void emit(std::string_view window_label, std::string_view event,
                    const OrderedJson& payload, double emitted_ms) = 0;
  // Message `index` of a page's channel.
  virtual void channel(std::uint64_t channel_id, std::uint64_t index,
                       const OrderedJson& message) = 0;
  virtual void eval(std::string_view window_label, const std::string& script) = 0;
  virtual Status set_zoom(std::string_view window_label, double factor) = 0;
  // Ends the page's process of one window (every window when the label is empty) and loads
  // the page again in a new one, as after a crash, telling the page `reason`. Without a page
  // process there is nothing to restart.
  virtual Status restart_page(std::string_view window_label, std::string_view reason) {
    (void)reason;
    return err("window not found: " + std::string(window_label));
  }
  // Whether native dialogs can be shown.
  virtual bool has_window() const = 0;
};

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  explicit AppCore(Context ctx);

  Context ctx;
  StateRegistry state;
  Runtime runtime;
  InvokeHandler handler;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::function<Status(const AppHandle&)> setup;

  // A secret of this run that only the bridge in the app's top documents knows: a call that
  // carries it was sent by that bridge (see init_script.js).
  const std::string call_token;

  MainQueue main;
  std::atomic<bool> shutting_down{false};

  std::shared_ptr<PageHost> page_host() const;
  void set_page_host(std::shared_ptr<PageHost> host);
  // Runs `fn` on the page side (the main thread with a window), after everything before.
  void post(std::function<void()> fn);

  AppHandle handle() { return AppHandle(shared_from_this()); }

  // Answers one call from a page (main thread).
  void handle_ipc(InvokeRequest request, std::shared_ptr<Responder> responder);
  // The member of command `cmd`'s JSON argument that is kept as text (Plugin::text_argument);
  // empty for none (main thread).
  std::string_view text_argument(std::string_view cmd) const;
  // The end of the application (main thread, once the event loop has ended): no more
  // events are sent, and each plug-in finishes its work (a store writes what it owes).
  void exit();
  // The scripts injected into every page at document start.
  std::string init_scripts() const;

  Status deliver_script(std::string target, std::string script);
  Status deliver_event(std::string target, std::string event, OrderedJson payload);
  // Delivers one channel message with the next index of its channel (any thread).
  Status deliver_channel_message(std::uint64_t channel_id, const OrderedJson& message);
  // A new document was committed in the page (main thread): channel ids are the page's
  // own, so their message counters start again at 0, and messages meant for the
  // previous document are dropped.
  void document_committed();

 private:
  void route(Invoke& invoke);
  mutable std::mutex host_m_;
  std::shared_ptr<PageHost> host_;
  std::mutex channel_m_;
  std::uint64_t document_ = 0;  // guarded by channel_m_
  std::map<std::uint64_t, std::uint64_t> channel_index_;
};

// Creates the data directory and the log directory (with the identifier's folder above it)
// readable by the user alone (0700), and tightens them when they already exist: they hold
// the page's local storage, the store files and the logs.
Status make_private_directories(const AppHandle& app);

inline constexpr std::string_view kAppOrigin = "wexel://localhost";
// The header of a raw call that carries the call token.
inline constexpr std::string_view kCallTokenHeader = "wexel-token";
inline constexpr std::string_view kNotSupported = "{} is not supported by this application";
inline constexpr std::string_view kAclDenied = "Command {} not allowed by ACL";

}  // namespace wexel
