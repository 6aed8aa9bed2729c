// One entry for the calls of both transports: the rules every call meets, and the order in
// which calls reach the router.
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

// Calls are handed to the router in the order they arrived. A large argument text is
// parsed on the runtime so that the window stays responsive; later calls wait for it.
struct PendingCall {
  InvokeRequest request;
  std::shared_ptr<Responder> responder;
  std::optional<std::string> failure;
  bool ready = false;
};

std::deque<std::shared_ptr<PendingCall>> g_pending_calls;  // main thread only
constexpr std::size_t kParseOffMainAbove = 64 * 1024;

void route_ready_calls() {
  while (!g_pending_calls.empty() && g_pending_calls.front()->ready) {
    auto call = std::move(g_pending_calls.front());
    g_pending_calls.pop_front();
    if (call->failure)
      call->responder->reject(*call->failure);
    else
      g_core->handle_ipc(std::move(call->request), std::move(call->responder));
  }
}

// `as_text`: the member that the command takes as text (AppCore::text_argument).
void parse_arguments(PendingCall& call, std::shared_ptr<const std::string> text,
                     std::string_view as_text) {
  auto parsed = parse_page_arguments(std::move(text), as_text);
  if (!parsed) {
    call.failure = std::move(parsed).error();
  } else {
    call.request.body = std::move(parsed->json);
    call.request.texts = std::move(parsed->texts);
  }
  call.ready = true;
}

constexpr std::string_view kCallTooLarge = "invalid IPC body: larger than {} bytes";

}  // namespace

// The rules of every call, whichever way it came: its origin counts only when it carries
// the bridge's token; its body may not pass kMaxCallBytes; a JSON argument is refused when
// nested too deep, and parsed on the runtime when larger than kParseOffMainAbove; calls
// reach the router in the order they arrived (main thread).
void enter_call(ArrivingCall arriving, std::shared_ptr<Responder> responder) {
  auto core = g_core;
  auto call = std::make_shared<PendingCall>();
  call->request = std::move(arriving.request);
  call->request.caller.origin = arriving.carries_token ? arriving.claimed_origin : std::string();
  call->responder = std::move(responder);
  g_pending_calls.push_back(call);
  auto text = std::make_shared<const std::string>(std::move(arriving.text));
  const std::string as_text(core->text_argument(call->request.cmd));
  try {
    if (arriving.too_large || text->size() > kMaxCallBytes) {
      call->failure = format_text(kCallTooLarge, {std::to_string(kMaxCallBytes)});
      call->ready = true;
    } else if (arriving.raw) {
      call->request.body = std::move(arriving.bytes);
      call->ready = true;
    } else if (text->empty()) {
      call->ready = true;
    } else if (text->size() <= kParseOffMainAbove) {
      parse_arguments(*call, text, as_text);
    }
  } catch (const std::exception& e) {
    call->failure = e.what();
    call->ready = true;
  }
  if (call->ready) {
    route_ready_calls();
    return;
  }
  core->runtime.spawn([core, call, text = std::move(text), as_text] {
    auto parsed = std::make_shared<PendingCall>();
    try {
      parse_arguments(*parsed, text, as_text);
    } catch (const std::exception& e) {
      parsed->failure = e.what();
    }
    // The call is answered in its turn whatever happened above.
    core->main.post([call, parsed] {
      call->request.body = std::move(parsed->request.body);
      call->request.texts = std::move(parsed->request.texts);
      call->failure = std::move(parsed->failure);
      call->ready = true;
      route_ready_calls();
    });
  });
}

}  // namespace wexel::gtk
