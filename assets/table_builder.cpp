#include "assets/table_builder.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace orvik_lib::assets {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return lower(path.substr(dot + 1));
}

wexel::Result<ByteVector> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return wexel::err("cannot open " + path.string());
  ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return wexel::err("cannot read " + path.string());
  return bytes;
}

// splitmix64: a fixed sequence of candidate map keys, so every build picks the same one.
std::uint64_t next_key(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    if (starts_with_ci(text, i, word)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Scans the attributes of a start tag from `at` (just past the tag name). Returns the
// position past '>' and whether an attribute named `name` was present.
std::pair<std::size_t, bool> scan_tag(std::string_view html, std::size_t at,
                                      std::string_view name) {
  bool found = false;
  std::size_t i = at;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return {i + 1, found};
    const std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' &&
           html[i] != '/') {
      ++i;
    }
    if (lower(html.substr(name_start, i - name_start)) == name) found = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const auto end = html.find(quote, i + 1);
        i = end == std::string_view::npos ? html.size() : end + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return {html.size(), found};
}

// A C++ string literal holding exactly these bytes (octal escapes never run on).
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '?') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out += "\"sv";
  return out;
}

// The path as an assembler string (for .incbin).
std::string asm_literal(const std::string& text) {
  std::string out = "\\\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  out += "\\\"";
  return out;
}

void render_displacements(std::ostringstream& out, std::string_view name,
                          const std::vector<Displacement>& displacements) {
  out << "constexpr Displacement " << name << "[] = {";
  for (std::size_t i = 0; i < displacements.size(); ++i) {
    out << (i % 4 == 0 ? "\n    " : " ") << '{' << displacements[i].d1 << "U, "
        << displacements[i].d2 << "U},";
  }
  out << "\n};\n";
}

}  // namespace

wexel::Result<std::vector<PageFile>> read_page_folder(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return wexel::err("not a folder: " + root.string());
  std::vector<PageFile> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return wexel::err("cannot list " + root.string() + ": " + ec.message());
  for (; it != end; it.increment(ec)) {
    if (ec) return wexel::err("cannot list " + root.string() + ": " + ec.message());
    if (!it->is_regular_file(ec)) continue;
    auto bytes = read_file(it->path());
    if (!bytes) return wexel::err(bytes.error());
    files.push_back(
        {"/" + it->path().lexically_relative(root).generic_string(), std::move(*bytes)});
  }
  if (ec) return wexel::err("cannot list " + root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(),
            [](const PageFile& a, const PageFile& b) { return a.path < b.path; });
  return files;
}

wexel::Result<ByteVector> brotli_compress(std::span<const std::uint8_t> bytes, int quality,
                                          int window_bits) {
  ByteVector out(BrotliEncoderMaxCompressedSize(bytes.size()));
  if (out.empty()) out.resize(bytes.size() + 1024);  // the bound overflowed
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, window_bits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                             &size, out.data())) {
    return wexel::err("brotli compression failed");
  }
  out.resize(size);
  return out;
}

int brotli_quality_for(std::string_view path) {
  static const std::set<std::string, std::less<>> packed = {
      "png", "webp", "jpg", "jpeg", "gif", "mp3", "ogg", "woff", "woff2", "ico", "zip", "gz", "br"};
  return packed.contains(extension_of(path)) ? 5 : 9;
}

std::string script_hash_source(std::span<const std::uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string script_hash_source(std::string_view text) {
  return script_hash_source(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::string_view> inline_script_bodies(std::string_view html) {
  std::vector<std::string_view> bodies;
  std::size_t at = 0;
  while ((at = find_ci(html, at, "<script")) != std::string_view::npos) {
    const std::size_t after_name = at + 7;
    if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
        html[after_name] != '/') {
      at = after_name;  // some other tag, e.g. <scripts>
      continue;
    }
    const auto [body_start, has_src] = scan_tag(html, after_name, "src");
    const std::size_t close = find_ci(html, body_start, "</script");
    const std::size_t body_end = close == std::string_view::npos ? html.size() : close;
    if (!has_src) bodies.push_back(html.substr(body_start, body_end - body_start));
    at = body_end;
  }
  return bodies;
}

bool is_script_path(std::string_view path) {
  const std::string ext = extension_of(path);
  return ext == "js" || ext == "mjs";
}

bool is_page_path(std::string_view path) {
  const std::string ext = extension_of(path);
  return ext == "html" || ext == "htm";
}

std::optional<PerfectHashLayout> build_perfect_hash(std::span<const std::string> keys,
                                                    std::uint64_t map_key) {
  constexpr std::size_t kKeysPerBucket = 5;
  const std::size_t n = keys.size();
  PerfectHashLayout layout;
  if (n == 0) return layout;
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<KeyHashes> hashes;
  hashes.reserve(n);
  for (const std::string& k : keys) hashes.push_back(key_hashes(map_key, k));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> by_size(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) by_size[i] = i;
  std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slots(n, kFree);
  std::vector<std::uint64_t> tried(n, 0);  // generation stamps for the current attempt
  std::uint64_t generation = 0;
  layout.displacements.assign(bucket_count, {});
  const auto entry_count = static_cast<std::uint32_t>(n);
  for (const std::size_t b : by_size) {
    const auto& members = buckets[b];
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < entry_count && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < entry_count && !placed; ++d2) {
        ++generation;
        const Displacement d{d1, d2};
        bool fits = true;
        for (const std::size_t key : members) {
          const std::uint32_t slot = displaced_index(hashes[key], d, entry_count);
          if (slots[slot] != kFree || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
        }
        if (!fits) continue;
        for (const std::size_t key : members)
          slots[displaced_index(hashes[key], d, entry_count)] = key;
        layout.displacements[b] = d;
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  layout.order = std::move(slots);
  return layout;
}

wexel::Result<PerfectHashFamily> build_perfect_hash_family(
    std::span<const std::vector<std::string>> key_lists, std::uint64_t seed) {
  for (const auto& keys : key_lists) {
    std::set<std::string_view> unique(keys.begin(), keys.end());
    if (unique.size() != keys.size()) return wexel::err("duplicate key in a perfect-hash map");
  }
  std::uint64_t state = seed;
  for (int attempt = 0; attempt < 10000; ++attempt) {
    PerfectHashFamily family{next_key(state), {}};
    for (const auto& keys : key_lists) {
      auto layout = build_perfect_hash(keys, family.map_key);
      if (!layout) break;
      family.layouts.push_back(std::move(*layout));
    }
    if (family.layouts.size() == key_lists.size()) return family;
  }
  return wexel::err("no perfect-hash map key found");
}

wexel::Result<BuiltTable> build_table(std::span<const PageFile> files) {
  BuiltTable table;
  std::vector<std::string> file_keys, page_keys;
  std::vector<std::vector<std::string>> page_hashes;
  std::vector<ByteVector> streams;
  for (const PageFile& f : files) {
    auto stream = brotli_compress(f.bytes, brotli_quality_for(f.path), kBrotliWindowBits);
    if (!stream) return wexel::err(f.path + ": " + stream.error());
    streams.push_back(std::move(*stream));
    file_keys.push_back(f.path);
    if (is_script_path(f.path)) table.model.script_hashes.push_back(script_hash_source(f.bytes));
    if (is_page_path(f.path)) {
      page_keys.push_back(f.path);
      auto& hashes = page_hashes.emplace_back();
      const std::string_view html(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
      for (const std::string_view body : inline_script_bodies(html)) {
        hashes.push_back(script_hash_source(body));
      }
    }
  }
  const std::vector<std::vector<std::string>> key_lists = {file_keys, page_keys};
  auto family = build_perfect_hash_family(key_lists, 0x5175ULL);
  if (!family) return wexel::err(family.error());
  table.model.map_key = family->map_key;

  table.model.file_displacements = family->layouts[0].displacements;
  for (const std::size_t i : family->layouts[0].order) {
    table.model.files.push_back({file_keys[i], table.blob.size(), streams[i].size()});
    table.blob.insert(table.blob.end(), streams[i].begin(), streams[i].end());
  }
  table.model.page_displacements = family->layouts[1].displacements;
  for (const std::size_t i : family->layouts[1].order) {
    table.model.pages.push_back({page_keys[i], page_hashes[i]});
  }
  return table;
}

std::string render_table_source(const TableModel& model, std::size_t blob_size,
                                const fs::path& blob_path) {
  std::ostringstream out;
  out << "// Generated from the page bundle by quillan_asset_generator. Do not edit.\n"
         "#include <cstdint>\n#include <string_view>\n\n"
         "#include \"assets/embedded_assets.h\"\n\n"
         "// The stored streams, back to back, kept in read-only data as they are.\n"
         "asm(\".section .rodata.quillan_asset_blob,\\\"a\\\",@progbits\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl quillan_asset_blob\\n\"\n"
         "    \".type quillan_asset_blob, @object\\n\"\n"
         "    \"quillan_asset_blob:\\n\"\n"
         "    \".incbin "
      << asm_literal(blob_path.string())
      << "\\n\"\n"
         "    \".size quillan_asset_blob, . - quillan_asset_blob\\n\"\n"
         "    \".previous\\n\");\n\n"
      << "extern \"C\" const std::uint8_t quillan_asset_blob["
      << std::max<std::size_t>(blob_size, 1)
      << "];\n\n"
         "namespace orvik_lib::assets {\nnamespace {\nusing namespace "
         "std::string_view_literals;\n\n";

  if (!model.file_displacements.empty()) {
    render_displacements(out, "kFileDisplacements", model.file_displacements);
  }
  if (!model.files.empty()) {
    out << "constinit const FileEntry kFiles[] = {\n";
    for (const auto& f : model.files) {
      out << "    {" << cpp_literal(f.path) << ", {quillan_asset_blob + " << f.offset << ", "
          << f.size << "}},\n";
    }
    out << "};\n";
  }
  if (!model.script_hashes.empty()) {
    out << "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : model.script_hashes) out << "    " << cpp_literal(h) << ",\n";
    out << "};\n";
  }
  for (std::size_t i = 0; i < model.pages.size(); ++i) {
    if (model.pages[i].hashes.empty()) continue;
    out << "constexpr std::string_view kPageHashes" << i << "[] = {\n";
    for (const auto& h : model.pages[i].hashes) out << "    " << cpp_literal(h) << ",\n";
    out << "};\n";
  }
  if (!model.page_displacements.empty()) {
    render_displacements(out, "kPageDisplacements", model.page_displacements);
  }
  if (!model.pages.empty()) {
    out << "constinit const PageEntry kPages[] = {\n";
    for (std::size_t i = 0; i < model.pages.size(); ++i) {
      out << "    {" << cpp_literal(model.pages[i].path) << ", "
          << (model.pages[i].hashes.empty() ? std::string("{}") : "kPageHashes" + std::to_string(i))
          << "},\n";
    }
    out << "};\n";
  }
  out << "\n";

  auto span_of = [&](std::string_view array, bool empty) {
    return empty ? std::string("{}") : std::string(array);
  };
  out << "constinit const EmbeddedAssets kRecord{\n"
      << "    {0x" << std::hex << model.map_key << std::dec << "ULL, "
      << span_of("kFileDisplacements", model.file_displacements.empty()) << ", "
      << span_of("kFiles", model.files.empty()) << "},\n"
      << "    " << span_of("kScriptHashes", model.script_hashes.empty()) << ",\n"
      << "    {0x" << std::hex << model.map_key << std::dec << "ULL, "
      << span_of("kPageDisplacements", model.page_displacements.empty()) << ", "
      << span_of("kPages", model.pages.empty()) << "},\n"
      << "};\n\n}  // namespace\n\n"
         "const EmbeddedAssets& compiled_in_assets() { return kRecord; }\n\n"
         "}  // namespace orvik_lib::assets\n";
  return out.str();
}

}  // namespace orvik_lib::assets
