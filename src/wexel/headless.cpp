#include "wexel/headless.h"

#include <future>

#include "wexel/core.h"

namespace wexel {

AppHandle make_headless_app(Context ctx) {
  auto core = std::make_shared<AppCore>(std::move(ctx));
  core->headless = true;
  return core->handle();
}

std::vector<EmittedEvent> recorded_events(const AppHandle& app) {
  auto core = app.core();
  std::lock_guard lock(core->record_m);
  std::vector<EmittedEvent> out;
  for (const auto& e : core->events) out.push_back({e.event, e.payload, e.target});
  return out;
}

std::vector<OrderedJson> recorded_channel_messages(const AppHandle& app, std::uint64_t channel_id) {
  auto core = app.core();
  std::lock_guard lock(core->record_m);
  auto it = core->channel_messages.find(channel_id);
  return it == core->channel_messages.end() ? std::vector<OrderedJson>{} : it->second;
}

IpcReply call_headless(const AppHandle& app, InvokeRequest request, Clock::duration limit) {
  auto promise = std::make_shared<std::promise<IpcReply>>();
  auto fut = promise->get_future();
  auto responder =
      std::make_shared<Responder>([promise](IpcReply r) { promise->set_value(std::move(r)); });
  app.core()->handle_ipc(std::move(request), std::move(responder));
  if (fut.wait_for(limit) != std::future_status::ready) return {0, "", {}};
  return fut.get();
}

}  // namespace wexel
