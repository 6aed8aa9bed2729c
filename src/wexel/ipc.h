// One call from the page: its command, its payload and the handle that answers it once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "wexel/authority.h"
#include "wexel/json.h"
#include "wexel/result.h"

namespace wexel {

class AppHandle;

// The raw reply as it travels back to the page.
struct IpcReply {
  int status = 200;          // 200 success, 400 failure
  std::string content_type;  // "application/json" or "application/octet-stream"
  Bytes body;
};

// Answers one call exactly once; later answers are ignored. Safe from any thread.
class Responder {
 public:
  using Sink = std::function<void(IpcReply)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(const Json& value);
  void resolve(const OrderedJson& value);
  void resolve_bytes(Bytes bytes);
  void reject(std::string_view text);
  // Gives up the call without an answer (the application is restarting).
  void abandon();
  bool answered() const { return done_.load(); }

 private:
  void send(IpcReply reply);
  std::atomic<bool> done_{false};
  Sink sink_;
};

using Payload = std::variant<Json, Bytes>;

struct InvokeRequest {
  std::string cmd;
  Payload body = Json::object();
  CallOrigin caller;
  // Request headers, names lower-cased (raw-byte calls carry their other arguments here).
  std::map<std::string, std::string> headers;
};

struct Invoke;
// Called on the main thread; returns false when the command is unknown (the shell
// then answers "Command {} not found").
using InvokeHandler = std::function<bool(Invoke&)>;

inline constexpr std::string_view kCommandNotFound = "Command {} not found";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// JSON from the page is nested at most this deep; deeper text is refused before it is
// parsed, so nothing recursive (copying, writing, comparing) ever meets it.
inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr std::string_view kBodyNotJson = "invalid IPC body: not JSON";
inline constexpr std::string_view kBodyTooDeep = "invalid IPC body: nested deeper than {} levels";

// True when the JSON text opens more than `limit` arrays or objects inside one another
// (strings are skipped; the text need not be valid JSON). Linear, no recursion.
bool json_nested_deeper_than(std::string_view text, std::size_t limit);
// Parses JSON text from the page: refused when nested deeper than kMaxJsonDepth or not JSON.
Result<Json> parse_page_json(std::string_view text);

}  // namespace wexel
