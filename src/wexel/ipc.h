// One call from the page: its command, its payload and the handle that answers it once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wexel/authority.h"
#include "wexel/json.h"
#include "wexel/json_text.h"
#include "wexel/result.h"

namespace wexel {

class AppHandle;

// A JSON reply made of valid JSON text that is kept elsewhere (a large stored value): it is
// written out, compact and in ASCII, only as it is sent, a piece at a time, so that no
// copy of the whole is made where the transport needs none. `head` and `tail` go around
// the text ("[" and ",true]", say). Pieces hold about kJsonPiece bytes each.
inline constexpr std::size_t kJsonPiece = 1024 * 1024;
class JsonPieces {
 public:
  JsonPieces(std::string head, std::string_view text, std::string tail,
             std::shared_ptr<const void> keep);
  std::size_t size() const { return size_; }
  std::size_t count() const { return pieces_.size(); }
  std::size_t piece_size(std::size_t index) const;
  // Appends piece `index` to `out`.
  void append(std::size_t index, std::string& out) const;
  Bytes whole() const;

 private:
  std::string head_, tail_;
  std::string_view text_;
  std::shared_ptr<const void> keep_;
  std::vector<json_text::ValuePiece> pieces_;
  std::size_t size_ = 0;
};

// Which pieces of a large reply the page has taken: it is kept until each was taken at
// least once (a piece asked for again counts once).
class PiecesTaken {
 public:
  explicit PiecesTaken(std::size_t count) : taken_(count) {}
  // Notes piece `index` (below the count) as taken; true once every piece was.
  bool take(std::size_t index) {
    if (!taken_[index]) {
      taken_[index] = true;
      ++count_;
    }
    return count_ == taken_.size();
  }

 private:
  std::vector<bool> taken_;
  std::size_t count_ = 0;
};

// The raw reply as it travels back to the page.
struct IpcReply {
  int status = 200;          // 200 success, 400 failure
  std::string content_type;  // "application/json" or "application/octet-stream"
  Bytes body;
  // Instead of the body, for a transport that takes a JSON reply in pieces.
  std::shared_ptr<const JsonPieces> pieces;
};

// Answers one call exactly once; later answers are ignored. Safe from any thread.
class Responder {
 public:
  using Sink = std::function<void(IpcReply)>;
  // A sink that takes JSON replies in pieces says so; any other gets the whole body.
  explicit Responder(Sink sink, bool takes_pieces = false);
  ~Responder();
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(const Json& value);
  void resolve(const OrderedJson& value);
  // A success whose value is already JSON text (the caller vouches that it is valid).
  void resolve_json_bytes(Bytes json);
  void resolve_json_pieces(std::shared_ptr<const JsonPieces> pieces);
  void resolve_bytes(Bytes bytes);
  void reject(std::string_view text);
  // Gives up the call without an answer (the application is restarting).
  void abandon();
  bool answered() const { return done_.load(); }

 private:
  void send(IpcReply reply);
  // Marks the call answered; true for the first answer only.
  bool finish();
  std::atomic<bool> done_{false};
  Sink sink_;
  bool takes_pieces_ = false;
};

// The calls of the pages that have not been answered yet, all windows together (any thread).
// The program waits for them before it ends: a write that a page asked for reaches the disk.
std::size_t unanswered_calls();

using Payload = std::variant<Json, Bytes>;

// A member of a call's JSON argument kept as the text the page sent: valid JSON, checked
// but never built into a tree. `owner` keeps the text alive.
struct ArgumentText {
  std::shared_ptr<const void> owner;
  std::string_view text;
};
using ArgumentTexts = std::map<std::string, ArgumentText, std::less<>>;

struct InvokeRequest {
  std::string cmd;
  Payload body = Json::object();
  CallOrigin caller;
  // Request headers, names lower-cased (raw-byte calls carry their other arguments here).
  std::map<std::string, std::string> headers;
  // Members of the JSON argument that the command takes as text (parse_page_arguments);
  // they are not in `body`.
  ArgumentTexts texts = {};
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

// A call's JSON argument from the page: the parsed members, and those kept as text.
struct PageArguments {
  Json json;
  ArgumentTexts texts = {};
};
// Reads a call's JSON argument text as parse_page_json does, except that the member named
// `as_text` of the argument object is only checked (by the JSON reader's rules and the
// nesting limit) and kept as text: a large store value is stored as the page wrote it,
// never built into a tree and written out again. The refusals are parse_page_json's.
Result<PageArguments> parse_page_arguments(std::shared_ptr<const std::string> text,
                                           std::string_view as_text);

}  // namespace wexel
