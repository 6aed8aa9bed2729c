#include "wexel/ipc.h"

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

}  // namespace wexel
