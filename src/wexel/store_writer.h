// The writer of one store file, shared by every store object of that file (a store closed
// and loaded again is a new object): it orders the writes of the file, leaves alone a file
// that another program replaced or changed, and sets aside a file that cannot be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wexel/plugin_store.h"
#include "wexel/result.h"
#include "wexel/store_value.h"

namespace wexel::plugins::stores {

// A store's contents as they were at one moment, to be written.
struct Snapshot {
  std::uint64_t generation = 0;
  std::uint64_t ticket = 0;  // its place among every write of the same file
  Entries entries;
};

// "<stem>.<label>-<time><.extension>" beside `file`, a name no file has yet.
std::filesystem::path name_beside(const std::filesystem::path& file, std::string_view label);

// The names of the files beside `file` that its saves were diverted to
// ("<stem>.kept-<time><.extension>"), oldest first.
std::vector<std::string> kept_beside(const std::filesystem::path& file);

class FileWriter {
 public:
  // A place among the writes of the file, taken when a snapshot is taken: writes are
  // ordered by it, so an older snapshot never lands over a newer one on disk.
  std::uint64_t take_ticket() { return next_ticket_++; }

  // The file as it was just read (nothing: there was none); saves diverted elsewhere since
  // the last read go to the file again.
  void read_as(std::optional<store_file::Stamp> stamp);

  // Writes `snap` to `file` (named `path` in errors) unless a newer snapshot is already on
  // disk; answers whether it wrote it. An automatic write also gives way to any newer
  // snapshot, whose write is on its way: a page that sets three keys of a large file and
  // saves it has the file written once, not four times.
  //
  // A file that another program replaced or changed since this one read or wrote it, and
  // that holds a store (not one cut short or spoilt, which holds nothing to keep), is left
  // as it is: the snapshot goes to a file of its own beside it, and the write fails.
  Result<bool> write(const std::filesystem::path& file, std::string_view path, const Snapshot& snap,
                     bool automatic);

  // Gives `file`, which cannot be read, a new name beside it ("<stem>.damaged-<time>
  // <.extension>"), never written over, and answers that name. With `readable_too`, a file
  // that reads as a store (whose caller found some of its values unusable) is copied there
  // instead, byte for byte, and stays in place.
  Result<std::filesystem::path> set_aside(const std::filesystem::path& file, std::string_view path,
                                          bool readable_too);

 private:
  std::atomic<std::uint64_t> next_ticket_{1};
  std::mutex m_;                       // held while the file is written; guards the rest
  std::uint64_t written_through_ = 0;  // ticket of the newest snapshot on disk
  // The file as this program last read or wrote it (nothing: there was none). A file that
  // another program replaced or changed since then is not written over.
  std::optional<store_file::Stamp> known_;
  // Where this program's contents go instead, once that happened.
  std::filesystem::path kept_;

  bool changed_elsewhere(const std::filesystem::path& file) const;
};

}  // namespace wexel::plugins::stores
