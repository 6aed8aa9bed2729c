// The store plug-in's file handling: where a store file lives, how it is read and how it
// is written (one JSON object, two-space indentation, replaced atomically).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/json.h"
#include "wexel/json_text.h"
#include "wexel/result.h"

namespace wexel::plugins::store_file {

// The file of the store at `path` (relative, inside `data_dir`; no ".." and no absolute path).
Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir, std::string_view path);

// Which file a path named, and in what state: another program that replaced or changed the
// file since then leaves a different stamp.
struct Stamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// The stamp of the file at `path`; nothing when there is no such file.
std::optional<Stamp> stamp_of(const std::filesystem::path& file);

// A store file's members, whose values are pieces of the file's text; `text` keeps that
// text (the file read into memory) for as long as one of them is used.
struct Contents {
  std::shared_ptr<const void> text;
  json_text::Members members;
  Stamp stamp;  // of the file as it was read
};

// Store files nest arrays and objects at most this deep (the object itself counted), as
// the page's own input does.
inline constexpr std::size_t kMaxDepth = 512;

// The store's contents, checked but not parsed into a tree; nothing when the file does not
// exist. A file that cannot be read, does not parse, nests deeper than kMaxDepth or holds
// anything but a JSON object is an error (the cause, as the JSON reader says it).
Result<std::optional<Contents>> read(const std::filesystem::path& file);

// Removes the temporary files that writes of `file` left behind when they were cut short
// (the program ended, the computer lost power); a write still going on is left alone.
void remove_leftovers(const std::filesystem::path& file);

// The text of a store file holding `members` (each a key and its value as valid JSON
// text): one JSON object as Json::dump(2) writes it, members in the order given, except
// that what nests deeper than json_text::kIndentedDepth is written compact. Each value is
// laid out as json_text::append_pretty lays it out at kMemberDepth.
std::string format(const std::vector<std::pair<std::string_view, std::string_view>>& members);
inline constexpr int kMemberDepth = 1;

// A member of a store file as write_members takes it: its key, and its value laid out as
// format lays it out (json_text::is_pretty(value, kMemberDepth)), in pieces that joined
// make the value.
struct LaidOutMember {
  std::string_view key;
  std::span<const std::string_view> value;
};

// Writes the text of `format` of the members as write_atomically does; the values' pieces
// are written as they are, without a copy.
Result<Stamp> write_members(const std::filesystem::path& file,
                            const std::vector<LaidOutMember>& members);

// Memory for a large text that is written once and then only read: `size` bytes, made
// ready at once and backed by huge pages where the system offers them, so that a text of
// hundreds of megabytes is not written one page fault at a time.
class TextBuffer {
 public:
  explicit TextBuffer(std::size_t size);
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  char* data() { return data_; }
  std::string_view text() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

// Writes `contents` to a temporary file beside `file`, flushes it and renames it over
// `file`, so the file holds either the old or the new contents. Creates missing folders.
// The temporary file is locked while it is written (remove_leftovers leaves it alone).
// Answers the stamp of the file written.
Result<Stamp> write_atomically(const std::filesystem::path& file, std::string_view contents);
// The same with the contents made by `produce`, which hands them to `write` in pieces.
Result<Stamp> write_atomically(
    const std::filesystem::path& file,
    const std::function<Status(const std::function<Status(std::string_view)>& write)>& produce);

}  // namespace wexel::plugins::store_file
