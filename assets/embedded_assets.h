// The page bundle compiled into the program: a read-only table of brotli streams keyed by
// path, the script hashes for the page policy, and the provider the shell reads it through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/perfect_hash.h"
#include "wexel/assets.h"

namespace orvik_lib::assets {

// One stored file: its key ("/index.html") and its brotli stream, both referenced in place.
struct FileEntry {
  std::string_view path;
  std::span<const std::uint8_t> data;
};

// One page's own policy hashes (its inline scripts).
struct PageEntry {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// The asset record: static data referenced in place; copying it copies only views.
struct EmbeddedAssets {
  PerfectHashMap<FileEntry> files;
  std::span<const std::string_view> script_hashes;  // one per script file, in build order
  PerfectHashMap<PageEntry> pages;
};

// The record generated from the page bundle when the program was built.
const EmbeddedAssets& compiled_in_assets();

// A path text as a table key: "/" prefixed when missing, invalid UTF-8 replaced.
std::string asset_key(std::string_view path);

// Decodes one whole brotli stream into a fresh buffer; nothing on a decoding error,
// an early end or bytes left over after the stream.
std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const std::uint8_t> stream);

class EmbeddedAssetProvider final : public wexel::Assets {
 public:
  explicit EmbeddedAssetProvider(EmbeddedAssets record) : record_(record) {}

  std::optional<wexel::Bytes> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list() const override;
  std::vector<std::string_view> csp_hashes(std::string_view page_key) const override;

  const EmbeddedAssets& record() const { return record_; }

 private:
  EmbeddedAssets record_;
};

// The provider over the compiled-in record, or over a record handed in.
std::unique_ptr<wexel::Assets> make_embedded_asset_provider();
std::unique_ptr<wexel::Assets> make_embedded_asset_provider(EmbeddedAssets record);

}  // namespace orvik_lib::assets
