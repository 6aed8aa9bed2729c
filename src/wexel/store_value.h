// A value kept by the store plug-in: immutable once made, shared by every key and snapshot
// that holds it, and kept as JSON text rather than as a tree.
//
// A value read from the file stays the piece of the file's text it was (the file is read
// once and never parsed into a tree: a data file can hold hundreds of megabytes); a value
// the page sets is written out as text once, when first needed, off the main thread. A
// save writes each value as the file lays it out, and lays it out only once: a value read
// from a file that the store wrote is laid out already, a value copied to another key is
// the same value, and a list that takes one more element keeps the rest of its value's text
// where it is.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexel/json.h"
#include "wexel/plugin_store.h"

namespace wexel::plugins::stores {

class StoredValue;
using Value = std::shared_ptr<const StoredValue>;
// A store's contents: key -> value.
using Entries = std::map<std::string, Value>;

// A text in pieces, each a view into memory that `owners` keep.
struct Pieces {
  std::vector<std::string_view> views;
  std::vector<std::shared_ptr<const void>> owners;
};

class StoredValue {
 public:
  // A piece of a text that the value shares with the other values read with it.
  StoredValue(std::shared_ptr<const void> source, std::string_view text)
      : source_(std::move(source)), text_(text), as_text_(true) {}
  explicit StoredValue(Json value) : json_(std::move(value)) {}
  // `base` (an object) with `element` put first into its array member `list`. Made when
  // first needed, off the main thread, and kept in pieces: the base's text is not copied.
  StoredValue(Value base, std::string list, Json element)
      : json_(std::move(element)), base_(std::move(base)), list_(std::move(list)) {}

  // The value as valid JSON text (any thread).
  std::string_view text() const;

  // The value as a store file holds it (see store_file::write_members), any thread. Laid
  // out once: a value read from a file that the store wrote is already, a value copied
  // from one key to another is laid out once for both, and one made by putting an element
  // into a list is its base's layout with the element's between.
  const Pieces& laid_out() const;

  // Whether a value made to hold one more element had no array to put it into (any thread;
  // lays the value out to find out).
  bool missing_list() const;

  // Where the elements of the array member `list` begin in laid_out(), when this value was
  // made by putting an element into it (no search of the text needed).
  std::optional<std::size_t> list_start(std::string_view list) const;

 private:
  mutable std::once_flag once_;
  mutable std::shared_ptr<const void> source_;
  mutable std::string_view text_;
  mutable Json json_;
  const bool as_text_ = false;
  mutable std::once_flag laid_out_once_;
  mutable Pieces laid_out_;
  mutable Value base_;
  const bool grown_ = static_cast<bool>(base_);  // made from a base and an element
  std::string list_;
  mutable std::size_t list_at_ = 0;
  mutable bool missing_list_ = false;

  void join(const Pieces& pieces) const;
  void grow() const;
};

// The entries of a JSON object, each member a value of its own.
Entries entries_of(const Json& object);
// The entries of a file's contents; a key written twice keeps its later value.
Entries entries_of(store_file::Contents contents);

}  // namespace wexel::plugins::stores
