// Large JSON replies of the message transport, kept here and taken by the page in pieces.
#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

// A script reply is a string that the web view copies several times on its way to the
// page, each copy as large as the reply; a large JSON reply therefore waits here and the
// page takes it in pieces (JsonPieces, cut between values), a few at a time, and parses the
// whole once. Each piece is written out only when it is taken, and the pieces' memory is
// used again and again.

namespace {

struct ParkedReply {
  WebKitWebView* view = nullptr;
  std::shared_ptr<const JsonPieces> pieces;
  PiecesTaken taken;
};
std::map<std::uint64_t, ParkedReply> g_parked_replies;  // main thread only
std::uint64_t g_next_parked_reply = 1;

}  // namespace

// A new document in `view` will never take what was kept for the previous one.
void drop_parked_replies(WebKitWebView* view) {
  std::erase_if(g_parked_replies, [view](const auto& entry) { return entry.second.view == view; });
}

// Keeps a large JSON reply; the page is told "3", the reply's kind ("0" or "1"), its
// number, ":" and its count of pieces.
std::string park_reply(WebKitWebView* view, IpcReply reply) {
  auto pieces = reply.pieces;
  if (!pieces) {
    auto body = std::make_shared<const Bytes>(std::move(reply.body));
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    pieces = std::make_shared<const JsonPieces>("", text, "", body);
  }
  const auto count = pieces->count();
  const auto id = g_next_parked_reply++;
  g_parked_replies.emplace(id, ParkedReply{view, std::move(pieces), PiecesTaken(count)});
  return std::string("3") + (reply.status == 200 ? '0' : '1') + std::to_string(id) + ":" +
         std::to_string(count);
}

// Piece `index` of parked reply `id` ("<id>:<index>"), as "4" and its text; the reply is
// dropped once every piece was taken. Empty when there is no such piece for this view.
std::string take_reply_piece(WebKitWebView* view, std::string_view which) {
  const auto colon = which.find(':');
  std::uint64_t id = 0, index = 0;
  if (colon == std::string_view::npos) return {};
  const auto [a, e1] = std::from_chars(which.data(), which.data() + colon, id);
  const auto [b, e2] =
      std::from_chars(which.data() + colon + 1, which.data() + which.size(), index);
  const auto found = g_parked_replies.find(id);
  if (e1 != std::errc() || e2 != std::errc() || a != which.data() + colon ||
      b != which.data() + which.size() || found == g_parked_replies.end() ||
      found->second.view != view || index >= found->second.pieces->count())
    return {};
  auto& parked = found->second;
  std::string wire;
  wire.reserve(1 + parked.pieces->piece_size(index));
  wire.push_back('4');
  parked.pieces->append(index, wire);
  if (parked.taken.take(index)) g_parked_replies.erase(found);
  return wire;
}

}  // namespace wexel::gtk
