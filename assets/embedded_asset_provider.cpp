/*
 * Serves files out of a read-only table of brotli streams. A lookup turns the requested path into
 * a table key, finds its entry through the perfect-hash map and decodes that stream into a new
 * buffer, so nothing decoded is kept between calls. Listings and policy hashes are handed out as
 * views into the record's data, which must therefore outlive their use.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "assets/embedded_assets.h"
#include "wexel/asset_request.h"

namespace orvik_lib::assets {
namespace {

constexpr std::size_t kWindow = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

std::string asset_key(std::string_view path) {
  std::string key = wexel::to_utf8_lossy(path);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

// Input is fed in slices of at most kWindow bytes, so a 10000-byte stream goes in as 4096, 4096
// and 1808. An empty stream yields nothing, because the decoder asks for input that isn't there.
std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  std::array<std::uint8_t, kWindow> window;
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t chunk = std::min(kWindow, stream.size() - consumed);
    std::size_t avail_in = chunk;
    const std::uint8_t* next_in = stream.data() + consumed;
    BrotliDecoderResult result;
    // One slice can expand to far more than the window, so the window is emptied into `out` and
    // reused until the decoder stops asking for room.
    do {
      std::size_t avail_out = window.size();
      std::uint8_t* next_out = window.data();
      result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out,
                                             &next_out, nullptr);
      out.insert(out.end(), window.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += chunk - avail_in;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (consumed != stream.size()) return std::nullopt;  // trailing bytes
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) return std::nullopt;  // the stream ends early
        break;
      default:
        return std::nullopt;  // corrupt stream
    }
  }
}

// A missing key and a stream that fails to decode both come back as nullopt.
std::optional<wexel::Bytes> EmbeddedAssetProvider::get(std::string_view key) const {
  const FileEntry* entry = record_.files.find(asset_key(key));
  if (entry == nullptr) return std::nullopt;
  return decompress_stream(entry->data);
}

// The spans hold the stored brotli bytes, not decoded content.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>
EmbeddedAssetProvider::list() const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> out;
  out.reserve(record_.files.entries.size());
  for (const FileEntry& e : record_.files.entries) out.emplace_back(e.path, e.data);
  return out;
}

// The shared script hashes come first, then the page's own; an unknown page gets just the shared
// ones.
std::vector<std::string_view> EmbeddedAssetProvider::csp_hashes(std::string_view page_key) const {
  std::vector<std::string_view> out(record_.script_hashes.begin(), record_.script_hashes.end());
  if (const PageEntry* page = record_.pages.find(asset_key(page_key))) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

std::unique_ptr<wexel::Assets> make_embedded_asset_provider() {
  return make_embedded_asset_provider(compiled_in_assets());
}

std::unique_ptr<wexel::Assets> make_embedded_asset_provider(EmbeddedAssets record) {
  return std::make_unique<EmbeddedAssetProvider>(record);
}

}  // namespace orvik_lib::assets
