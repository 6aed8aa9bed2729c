/*
 * Saves store snapshots to their file without overwriting a store that something else put there,
 * and moves or copies damaged files aside. The writer remembers the stamp of the file as last read
 * or written; when a save finds another stamp on a readable store, it writes to a kept file beside
 * it instead. Saving, setting aside and read_as share one mutex, so none sees another's half-done
 * work.
 */
#include "wexel/store_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "wexel/plugin_texts.h"
#include "wexel/text.h"

namespace wexel::plugins::stores {

std::filesystem::path name_beside(const std::filesystem::path& file, std::string_view label) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1;; ++n) {
    auto name = file.stem().string() + "." + std::string(label) + "-" + stamp +
                (n > 1 ? "-" + std::to_string(n) : "") + file.extension().string();
    auto candidate = file.parent_path() / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

std::vector<std::string> kept_beside(const std::filesystem::path& file) {
  const auto prefix = file.stem().string() + ".kept-";
  const auto extension = file.extension().string();
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    // The length test keeps prefix and extension from overlapping and demands something between
    // them: store.kept-.json is passed over.
    if (!name.starts_with(prefix) || !name.ends_with(extension) ||
        name.size() <= prefix.size() + extension.size() || !it->is_regular_file(ec))
      continue;
    found.emplace_back(it->last_write_time(ec), name);
  }
  // Pairs sort by write time, then by name, so the result runs from oldest to newest.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [time, name] : found) names.push_back(std::move(name));
  return names;
}

// Makes `stamp` the file state that later saves expect, and ends any diversion to a kept file.
void FileWriter::read_as(std::optional<store_file::Stamp> stamp) {
  std::lock_guard lock(m_);
  known_ = stamp;
  kept_.clear();
}

Result<bool> FileWriter::write(const std::filesystem::path& file, std::string_view path,
                               const Snapshot& snap, bool automatic) {
  std::lock_guard lock(m_);
  // A later snapshot is already on disk, so writing this one would take the file back. False means
  // nothing was written.
  if (written_through_ > snap.ticket) return false;
  // An automatic save gives way once a newer ticket is out: with next_ticket_ at 8, ticket 6 is
  // skipped and ticket 7 goes on.
  if (automatic && snap.ticket + 1 < next_ticket_.load()) return false;
  std::vector<store_file::LaidOutMember> members;
  members.reserve(snap.entries.size());
  for (const auto& [key, value] : snap.entries) members.push_back({key, value->laid_out().views});
  // Once kept_ is set, further saves go to that same file until read_as or set_aside clears it.
  // The caller gets an error even when the kept copy was written, because the store's own file was
  // not.
  if (!kept_.empty() || changed_elsewhere(file)) {
    if (kept_.empty()) kept_ = name_beside(file, "kept");
    if (auto s = store_file::write_members(kept_, members); !s)
      return err(format_text(texts::kStoreSaveFailed, {std::string(path), s.error()}));
    return err(
        format_text(texts::kStoreChangedElsewhere, {std::string(path), kept_.filename().string()}));
  }
  auto written = store_file::write_members(file, members);
  if (!written)
    return err(format_text(texts::kStoreSaveFailed, {std::string(path), written.error()}));
  known_ = *written;
  written_through_ = snap.ticket;
  return true;
}

// Whether the file is no longer the one this program read or wrote, and holds a store.
bool FileWriter::changed_elsewhere(const std::filesystem::path& file) const {
  const auto now = store_file::stamp_of(file);
  // A missing file counts as unchanged, so the save creates it. The stamp is compared first, which
  // spares reading the whole file on an ordinary save.
  if (!now || now == known_) return false;
  const auto other = store_file::read(file);
  return other && other->has_value();
}

Result<std::filesystem::path> FileWriter::set_aside(const std::filesystem::path& file,
                                                    std::string_view path, bool readable_too) {
  const std::string named(path);
  // Held so that no save of the file goes on meanwhile.
  std::lock_guard lock(m_);
  const auto before = store_file::stamp_of(file);
  if (!before) return err(format_text(texts::kStoreMissing, {named}));
  // Unless readable_too is set, a file that still reads as a store is refused and stays in place.
  if (!readable_too && store_file::read(file))
    return err(format_text(texts::kStoreNotUnreadable, {named}));
  if (readable_too) {
    // A file that reads stays where it is (its store may be open, and its other values are
    // good): a copy of it, byte for byte, is what is set aside.
    for (;;) {
      const auto aside = name_beside(file, "damaged");
      std::error_code ec;
      if (!std::filesystem::copy_file(file, aside, std::filesystem::copy_options::none, ec)) {
        if (ec == std::errc::file_exists) continue;  // taken meanwhile: the next free name
        return err(format_text(texts::kStoreSetAsideFailed, {named, ec.message()}));
      }
      if (const int fd = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
      return aside;
    }
  }
  for (;;) {
    const auto aside = name_beside(file, "damaged");
    // RENAME_NOREPLACE makes the kernel refuse an existing target, so an earlier damaged file is
    // not lost if its name was taken after the lookup.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;  // taken meanwhile: the next free name
      return err(format_text(texts::kStoreSetAsideFailed, {named, std::strerror(errno)}));
    }
    // A file put in its place between the check and the rename goes back.
    const auto moved = store_file::stamp_of(aside);
    // A rename keeps device and inode, so a difference from `before` means another file was moved.
    if (!moved || moved->device != before->device || moved->inode != before->inode) {
      ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
      return err(format_text(texts::kStoreSetAsideFailed,
                             {named, std::string(texts::kStoreChangedMeanwhile)}));
    }
    // Syncing the directory asks for the rename itself to reach the disk; if it cannot be opened,
    // the move still counts as done.
    if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    // The old name is free now, so the next save should write there afresh instead of comparing
    // with the moved file or going on with a kept one.
    known_.reset();
    kept_.clear();
    return aside;
  }
}

}  // namespace wexel::plugins::stores
