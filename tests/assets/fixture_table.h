// A small asset table built in memory with the real table builder, whose stored streams
// can be damaged on purpose.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "assets/table_builder.h"

namespace orvik_lib::assets::testing {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

class FixtureTable {
 public:
  explicit FixtureTable(std::vector<PageFile> files) {
    auto built = build_table(files);
    if (!built) throw std::runtime_error(built.error());
    table_ = std::move(*built);
    for (const auto& f : table_.model.files) {
      entries_.push_back(
          {f.path, std::span<const std::uint8_t>(table_.blob).subspan(f.offset, f.size)});
    }
    for (const auto& h : table_.model.script_hashes) global_.push_back(h);
    page_hashes_.reserve(table_.model.pages.size());
    for (const auto& p : table_.model.pages) {
      page_hashes_.emplace_back(p.hashes.begin(), p.hashes.end());
      pages_.push_back({p.path, page_hashes_.back()});
    }
  }

  FixtureTable(const FixtureTable&) = delete;
  FixtureTable& operator=(const FixtureTable&) = delete;

  EmbeddedAssets record() const {
    return {{table_.model.map_key, table_.model.file_displacements, entries_},
            global_,
            {table_.model.map_key, table_.model.page_displacements, pages_}};
  }

  // Replaces the stored stream of `path` (kept alive by the fixture).
  void replace_stream(std::string_view path, std::vector<std::uint8_t> stream) {
    for (auto& e : entries_) {
      if (e.path != path) continue;
      e.data = replacements_.emplace_back(std::move(stream));
      return;
    }
    throw std::runtime_error("no such fixture entry");
  }

  // Cuts the stored stream of `path` short, as a damaged table would hold it.
  void truncate_stream(std::string_view path, std::size_t keep) {
    for (auto& e : entries_) {
      if (e.path == path) e.data = e.data.first(keep);
    }
  }

  std::span<const std::uint8_t> stored(std::string_view path) const {
    for (const auto& e : entries_) {
      if (e.path == path) return e.data;
    }
    return {};
  }

  const TableModel& model() const { return table_.model; }

 private:
  BuiltTable table_;
  std::vector<FileEntry> entries_;
  std::vector<std::string_view> global_;
  std::vector<std::vector<std::string_view>> page_hashes_;
  std::vector<PageEntry> pages_;
  std::deque<std::vector<std::uint8_t>> replacements_;
};

}  // namespace orvik_lib::assets::testing
