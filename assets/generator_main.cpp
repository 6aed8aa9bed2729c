// quillan_asset_generator <page folder> <table source out> <blob out>
// Turns the built page folder into the compiled-in asset table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/table_builder.h"

namespace {

namespace fs = std::filesystem;
using orvik_lib::assets::ByteVector;

// Writes through a temporary file beside the target, then renames it into place.
bool write_file(const fs::path& path, const char* data, std::size_t size) {
  const fs::path tmp = path.string() + ".tmp";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(data, static_cast<std::streamsize>(size));
    // Buffered bytes may fail to reach the file only here, so the flush is checked before the
    // target is replaced.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

// Exits with 2 on wrong usage and 1 when reading, building or writing fails.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <page folder> <table source out> <blob out>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1], source_out = argv[2], blob_out = argv[3];
  auto files = orvik_lib::assets::read_page_folder(root);
  if (!files) {
    std::fprintf(stderr, "asset table: %s\n", files.error().c_str());
    return 1;
  }
  auto table = orvik_lib::assets::build_table(*files);
  if (!table) {
    std::fprintf(stderr, "asset table: %s\n", table.error().c_str());
    return 1;
  }
  // The path ends up in an .incbin directive, which the assembler would otherwise resolve against
  // its own working directory.
  const std::string source = orvik_lib::assets::render_table_source(
      table->model, table->blob.size(), fs::absolute(blob_out));
  // The blob goes first: the source records its size and offsets, and a failed blob write
  // short-circuits before the source is replaced.
  if (!write_file(blob_out, reinterpret_cast<const char*>(table->blob.data()),
                  table->blob.size()) ||
      !write_file(source_out, source.data(), source.size())) {
    std::fprintf(stderr, "asset table: cannot write %s\n", source_out.string().c_str());
    return 1;
  }
  // Sums the uncompressed sizes, to report next to the stored size.
  std::size_t raw = 0;
  for (const auto& f : *files) raw += f.bytes.size();
  std::printf("asset table: %zu files, %zu bytes stored of %zu, %zu script hashes\n",
              table->model.files.size(), table->blob.size(), raw,
              table->model.script_hashes.size());
  return 0;
}
