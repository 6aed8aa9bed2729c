#include "wexel/ipc.h"

#include "wexel/text.h"

namespace wexel {

namespace {
Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
}  // namespace

Responder::~Responder() {
  // A call dropped unanswered (never the case for a taken call) must not hang the page.
  if (!done_.load() && sink_) reject("the command ended without an answer");
}

void Responder::send(IpcReply reply) {
  if (done_.exchange(true)) return;
  if (sink_) sink_(std::move(reply));
}

void Responder::resolve(const Json& value) {
  send({200, "application/json",
        to_bytes(value.dump(-1, ' ', false, Json::error_handler_t::replace))});
}

void Responder::resolve(const OrderedJson& value) {
  send({200, "application/json",
        to_bytes(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace))});
}

void Responder::resolve_bytes(Bytes bytes) {
  send({200, "application/octet-stream", std::move(bytes)});
}

void Responder::reject(std::string_view text) {
  send({400, "application/json",
        to_bytes(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace))});
}

void Responder::abandon() { done_.store(true); }

bool json_nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

Result<Json> parse_page_json(std::string_view text) {
  if (json_nested_deeper_than(text, kMaxJsonDepth))
    return err(format_text(kBodyTooDeep, {std::to_string(kMaxJsonDepth)}));
  auto parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return err(std::string(kBodyNotJson));
  return parsed;
}

}  // namespace wexel
