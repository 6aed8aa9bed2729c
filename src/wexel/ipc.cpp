/*
 * Answers page calls and reads their arguments. Each Responder counts as unanswered from
 * construction until its first answer, abandonment or destruction, and the atomic flag behind
 * finish() lets just one of these take effect. The resolve and reject functions build a reply and
 * pass it to send(), which hands it to the sink. Large JSON can travel as JsonPieces, cut in
 * advance and written out piece by piece or joined into one body. Arguments are checked for
 * nesting depth before they are parsed.
 */
#include "wexel/ipc.h"

#include <algorithm>

#include "wexel/file_pages.h"
#include "wexel/text.h"

namespace wexel {

namespace {
Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::atomic<std::size_t> g_unanswered{0};
}  // namespace

std::size_t unanswered_calls() { return g_unanswered.load(); }

Responder::Responder(Sink sink, bool takes_pieces)
    : sink_(std::move(sink)), takes_pieces_(takes_pieces) {
  g_unanswered.fetch_add(1);
}

// True for the first caller alone, even when threads race, so the count drops once per Responder.
bool Responder::finish() {
  if (done_.exchange(true)) return false;
  g_unanswered.fetch_sub(1);
  return true;
}

// reject() already finishes the call; the finish() after it matters when there is no sink, so that
// the count still drops.
Responder::~Responder() {
  // A call dropped unanswered (never the case for a taken call) must not hang the page.
  if (!done_.load() && sink_) reject("the command ended without an answer");
  finish();
}

// `keep` owns the memory that `text` views and must hold it as long as this object lives. The
// pieces are computed from head_ and tail_, which therefore have to be initialized first.
JsonPieces::JsonPieces(std::string head, std::string_view text, std::string tail,
                       std::shared_ptr<const void> keep)
    : head_(std::move(head)),
      tail_(std::move(tail)),
      text_(text),
      keep_(std::move(keep)),
      pieces_(json_text::value_pieces(head_, text, tail_, kJsonPiece)) {
  // What the cutting read of a file copy goes back to the file system's cache.
  file_pages::let_go(text_);
  size_ = head_.size() + tail_.size();
  // Turns piece sizes into the joined size by removing each piece's own wrapping: size 100 with 12
  // before, 2 after and a comma of 1 adds 87. whole() allocates exactly this total and writes
  // without checking, so it must match.
  for (const auto& p : pieces_) size_ += p.size - p.before.size() - p.after.size() + p.comma;
}

std::size_t JsonPieces::piece_size(std::size_t index) const { return pieces_[index].size; }

// Adds to what `out` already holds. The string grows by the piece's full size first, then is
// filled in place.
void JsonPieces::append(std::size_t index, std::string& out) const {
  const auto& piece = pieces_[index];
  const auto at = out.size();
  out.resize(at + piece.size);
  char* w = std::copy(piece.before.begin(), piece.before.end(), out.data() + at);
  const auto cut = text_.substr(piece.start, piece.end - piece.start);
  w = json_text::write_ascii(cut, w);
  std::copy(piece.after.begin(), piece.after.end(), w);
  file_pages::let_go(cut);
}

Bytes JsonPieces::whole() const {
  Bytes out(size_);
  char* w = reinterpret_cast<char*>(out.data());
  w = std::copy(head_.begin(), head_.end(), w);
  w = json_text::write_ascii(text_, w);
  std::copy(tail_.begin(), tail_.end(), w);
  file_pages::let_go(text_);
  return out;
}

void Responder::send(IpcReply reply) {
  if (!finish()) return;
  // A sink that does not take pieces gets them joined into the body.
  if (reply.pieces && !takes_pieces_) {
    reply.body = reply.pieces->whole();
    reply.pieces.reset();
  }
  if (sink_) sink_(std::move(reply));
}

void Responder::resolve(const Json& value) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
  send({200,
        "application/json",
        to_bytes(value.dump(-1, ' ', false, Json::error_handler_t::replace)),
        {}});
}

void Responder::resolve(const OrderedJson& value) {
  send({200,
        "application/json",
        to_bytes(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)),
        {}});
}

void Responder::resolve_json_bytes(Bytes json) {
  send({200, "application/json", std::move(json), {}});
}

void Responder::resolve_json_pieces(std::shared_ptr<const JsonPieces> pieces) {
  send({200, "application/json", {}, std::move(pieces)});
}

void Responder::resolve_bytes(Bytes bytes) {
  send({200, "application/octet-stream", std::move(bytes), {}});
}

// The text is sent as a JSON string with status 400, quotes included.
void Responder::reject(std::string_view text) {
  send({400,
        "application/json",
        to_bytes(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace)),
        {}});
}

// Ends the call without telling the sink; later answers are dropped and the destructor sends no
// rejection.
void Responder::abandon() { finish(); }

// Scans without recursion. With limit 1, "[[1]]" is refused at its second bracket, while brackets
// inside strings do not count. A stray closing bracket at depth 0 is ignored, so the unsigned
// depth cannot wrap.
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
  // Exceptions are turned off in the parse call, so a syntax error arrives as a discarded value.
  if (parsed.is_discarded()) return err(std::string(kBodyNotJson));
  return parsed;
}

// For {"id":1,"data":"..."} with `as_text` "data", id is parsed into json and data stays unparsed
// in texts, together with the shared text it came from. An empty `as_text` has everything parsed.
Result<PageArguments> parse_page_arguments(std::shared_ptr<const std::string> text,
                                           std::string_view as_text) {
  if (!as_text.empty()) {
    // One pass checks the whole text; only the other members, small ones, are parsed.
    if (auto members = json_text::object_members(*text, kMaxJsonDepth)) {
      PageArguments out{Json::object(), {}};
      for (auto& [key, value] : *members) {  // a key given twice: the later one counts
        if (key == as_text) {
          out.texts[key] = {text, value};
        } else {
          out.json[key] = Json::parse(value);
        }
      }
      return out;
    }
    // Anything the check refuses is refused below, for the reason the JSON reader gives.
  }
  auto parsed = parse_page_json(*text);
  if (!parsed) return err(std::move(parsed).error());
  return PageArguments{std::move(*parsed), {}};
}

}  // namespace wexel
