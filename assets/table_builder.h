// Build-time pieces of the asset table: page-folder walk, compression, script hashes,
// perfect-hash construction and the generated source. Used by the generator program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/perfect_hash.h"
#include "wexel/result.h"

namespace orvik_lib::assets {

using ByteVector = std::vector<std::uint8_t>;

// One file of the page folder, keyed by its path with a leading "/".
struct PageFile {
  std::string path;
  ByteVector bytes;
};

// Every regular file below `root`, sorted by key (byte order), so the walk is deterministic.
wexel::Result<std::vector<PageFile>> read_page_folder(const std::filesystem::path& root);

// One brotli stream of `bytes`.
wexel::Result<ByteVector> brotli_compress(std::span<const std::uint8_t> bytes, int quality,
                                          int window_bits);
// Compression settings by kind of file. Text gets quality 9 rather than 11: streams are
// about 8% larger but decode about a quarter faster and build far faster; packed media
// (images, sounds, fonts) barely shrinks, so it gets a cheap quality.
int brotli_quality_for(std::string_view path);
inline constexpr int kBrotliWindowBits = 22;

// The policy source "'sha256-<base64 of the SHA-256 digest>'" of a script's bytes.
std::string script_hash_source(std::span<const std::uint8_t> bytes);
std::string script_hash_source(std::string_view text);

// The bodies of the page's inline scripts (script elements without a src attribute),
// in document order.
std::vector<std::string_view> inline_script_bodies(std::string_view html);

bool is_script_path(std::string_view path);
bool is_page_path(std::string_view path);

// A perfect-hash layout of one key list: slot i holds keys[order[i]].
struct PerfectHashLayout {
  std::vector<Displacement> displacements;
  std::vector<std::size_t> order;
};

// Places `keys` (unique) under `map_key`, or nothing when this key does not work out.
std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys,
                                                    std::uint64_t map_key);

// One map key under which every key list gets a layout, and those layouts in list order.
struct PerfectHashFamily {
  std::uint64_t map_key = 0;
  std::vector<PerfectHashLayout> layouts;
};
wexel::Result<PerfectHashFamily> build_perfect_hash_family(
    std::span<const std::vector<std::string>> key_lists, std::uint64_t seed);

// Everything the generated source describes, already in table order.
struct TableModel {
  struct File {
    std::string path;
    std::size_t offset = 0;  // into the blob
    std::size_t size = 0;
  };
  struct Page {
    std::string path;
    std::vector<std::string> hashes;
  };
  std::uint64_t map_key = 0;
  std::vector<Displacement> file_displacements;
  std::vector<File> files;
  std::vector<std::string> script_hashes;
  std::vector<Displacement> page_displacements;
  std::vector<Page> pages;
};

// The model and the blob (every stored stream, back to back) of a page folder's files.
struct BuiltTable {
  TableModel model;
  ByteVector blob;
};
wexel::Result<BuiltTable> build_table(std::span<const PageFile> files);

// The C++ source that defines compiled_in_assets() over a blob pulled in from `blob_path`.
std::string render_table_source(const TableModel& model, std::size_t blob_size,
                                const std::filesystem::path& blob_path);

}  // namespace orvik_lib::assets
