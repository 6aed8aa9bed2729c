// An application without a window, for tests and tools: commands, state, runtime and
// directories work as usual; its page host records events and channel messages.
#pragma once

#include <vector>

#include "wexel/app.h"

namespace wexel {

struct EmittedEvent {
  std::string event;
  OrderedJson payload;
  std::string target;
};

AppHandle make_headless_app(Context ctx = {});
// The events sent so far, from the `first` on.
std::vector<EmittedEvent> recorded_events(const AppHandle& app, std::size_t first = 0);
std::vector<OrderedJson> recorded_channel_messages(const AppHandle& app, std::uint64_t channel_id);
// Routes one page call through the shell as the window would (permission check, plug-ins,
// the invoke handler) and waits up to `limit` for its answer.
IpcReply call_headless(const AppHandle& app, InvokeRequest request,
                       Clock::duration limit = std::chrono::seconds(10));

}  // namespace wexel
