/*
 * Runs an application core against a page host that keeps what it is sent in memory, so that
 * calls, events and channel messages can be checked without a window. A call goes through the
 * core's handle_ipc, and its answer comes back through a promise that the caller waits on. The
 * recorded_ functions find the host again through the core and return copies of its records.
 */
#include "wexel/headless.h"

#include <future>
#include <map>
#include <mutex>

#include "wexel/core.h"

namespace wexel {

namespace {

// The page host of an application without a window: what is posted runs at once, one
// thing at a time, and events and channel messages are recorded in the order sent.
class RecordingHost final : public PageHost {
 public:
  // The lock is recursive because a posted function may post again: the inner one then runs at
  // once, nested in the outer one. Other threads wait their turn.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(serial_);
    fn();
  }
  void emit(std::string_view label, std::string_view event, const OrderedJson& payload,
            double) override {
    std::lock_guard lock(m_);
    events_.push_back({std::string(event), payload, std::string(label)});
  }
  void channel(std::uint64_t id, std::uint64_t, const OrderedJson& message) override {
    std::lock_guard lock(m_);
    channels_[id].push_back(message);
  }
  void eval(std::string_view, const std::string&) override {}
  Status set_zoom(std::string_view label, double) override {
    return err("window not found: " + std::string(label));
  }
  bool has_window() const override { return false; }

  // With three events recorded, a `first` of 1 returns the last two, and 3 or more returns none.
  std::vector<EmittedEvent> events(std::size_t first) const {
    std::lock_guard lock(m_);
    if (first >= events_.size()) return {};
    return {events_.begin() + static_cast<std::ptrdiff_t>(first), events_.end()};
  }
  std::vector<OrderedJson> messages(std::uint64_t id) const {
    std::lock_guard lock(m_);
    auto it = channels_.find(id);
    return it == channels_.end() ? std::vector<OrderedJson>{} : it->second;
  }

 private:
  std::recursive_mutex serial_;
  // Separate from serial_, so records can be read while a posted function is still running.
  mutable std::mutex m_;
  std::vector<EmittedEvent> events_;
  std::map<std::uint64_t, std::vector<OrderedJson>> channels_;
};

// Null when the core's page host is of another kind; the callers then return empty lists.
std::shared_ptr<RecordingHost> recorder(const AppHandle& app) {
  return std::dynamic_pointer_cast<RecordingHost>(app.core()->page_host());
}

}  // namespace

AppHandle make_headless_app(Context ctx) {
  auto core = std::make_shared<AppCore>(std::move(ctx));
  core->set_page_host(std::make_shared<RecordingHost>());
  return core->handle();
}

std::vector<EmittedEvent> recorded_events(const AppHandle& app, std::size_t first) {
  auto host = recorder(app);
  return host ? host->events(first) : std::vector<EmittedEvent>{};
}

std::vector<OrderedJson> recorded_channel_messages(const AppHandle& app, std::uint64_t channel_id) {
  auto host = recorder(app);
  return host ? host->messages(channel_id) : std::vector<OrderedJson>{};
}

// Returns a reply with status 0 when `limit` passes. The sink shares ownership of the promise, so
// an answer that comes later still has a place to go.
IpcReply call_headless(const AppHandle& app, InvokeRequest request, Clock::duration limit) {
  auto promise = std::make_shared<std::promise<IpcReply>>();
  auto fut = promise->get_future();
  auto responder =
      std::make_shared<Responder>([promise](IpcReply r) { promise->set_value(std::move(r)); });
  app.core()->handle_ipc(std::move(request), std::move(responder));
  if (fut.wait_for(limit) != std::future_status::ready) return {0, "", {}, {}};
  return fut.get();
}

}  // namespace wexel
