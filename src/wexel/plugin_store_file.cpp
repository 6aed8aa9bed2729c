#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wexel/file_pages.h"
#include "wexel/ipc.h"
#include "wexel/plugin_store.h"
#include "wexel/plugin_texts.h"
#include "wexel/temp_files.h"
#include "wexel/text.h"

namespace wexel::plugins::store_file {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

Stamp stamp_from(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// The temporary files of writes of `file` are named "." + its name + "." + six characters.
std::string temp_prefix(const std::filesystem::path& file) {
  return "." + file.filename().string() + ".";
}
constexpr std::size_t kTempSuffixLength = 6;

// The size of a huge page on the machines we build for.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

std::optional<Stamp> stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

void remove_leftovers(const std::filesystem::path& file) {
  remove_leftover_files(file.parent_path(), temp_prefix(file), kTempSuffixLength);
}

Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir,
                                      std::string_view path) {
  const std::filesystem::path p(path);
  bool valid = !path.empty() && path.find('\0') == std::string_view::npos && p.is_relative() &&
               !p.has_root_name() && !p.has_root_directory() && p.has_filename();
  for (const auto& part : p)
    if (part == "..") valid = false;
  // "dir/." passes the checks above but names the folder, where no file can be saved.
  auto file = (data_dir / p).lexically_normal();
  if (!valid || !file.has_filename()) return err(format_text(texts::kInvalidStorePath, {path}));
  // Only the store's own files: "<name>.json", in folders whose names do not start with a
  // dot either. The files that start with one are not stores: the lock that keeps a second
  // copy of the program from running, and the temporary files of writes going on.
  const auto name = file.filename().string();
  bool own = name.size() > 5 && name.ends_with(".json");
  for (const auto& part : file.lexically_relative(data_dir))
    if (part.string().starts_with(".")) own = false;
  if (!own) return err(format_text(texts::kNotAStoreFile, {path}));
  return file;
}

namespace {

// A store file's bytes as they were when it was read, in memory that the store owns and
// nothing else can change: the values read from the file are views into them. (Mapping the
// file itself would cost no more, but another program that truncated the file while it is
// mapped would end this one with SIGBUS.)
struct FileBytes {
  virtual ~FileBytes() = default;
  std::string_view text;
};

// A copy made by the kernel into a memory file that is then sealed (it can no longer
// shrink, grow or be written) and mapped: as fast as mapping the file itself.
struct SealedCopy final : FileBytes {
  bool file_pages = false;  // pages that the file system's cache holds (see file_pages.h)
  ~SealedCopy() override {
    if (file_pages) file_pages::untrack(text);
    if (!text.empty()) ::munmap(const_cast<char*>(text.data()), text.size());
  }
};

// A copy made by the kernel into a file of its own beside the store file, never given a name
// (so no other program can change it or cut it short), and mapped. Its pages are the file
// system's cache, which the system takes back when memory runs short and which counts as this
// program's only where it was read lately, instead of memory that the program holds for as long
// as the values live: a data file of hundreds of megabytes whose older copy is rarely read then
// costs memory only for what is read. Nothing where such files are not to be had.
std::shared_ptr<const FileBytes> private_file_copy(int fd, const std::filesystem::path& dir) {
  const int copy = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (copy < 0) return nullptr;
  auto bytes = std::make_shared<SealedCopy>();
  bool copied = true;
  for (;;) {
    const ssize_t n = ::copy_file_range(fd, nullptr, copy, nullptr, std::size_t{1} << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
  }
  struct stat st {};
  copied = copied && ::fstat(copy, &st) == 0;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (copied && size > 0) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, copy, 0);
    if (mapped == MAP_FAILED) {
      copied = false;
    } else {
      bytes->text = std::string_view(static_cast<const char*>(mapped), size);
      bytes->file_pages = true;
      file_pages::track(bytes->text);
    }
  }
  ::close(copy);
  return copied ? bytes : nullptr;
}

// The same, read into the heap (where memory files are not to be had).
struct HeapCopy final : FileBytes {
  std::unique_ptr<char[]> data;
};

std::shared_ptr<const FileBytes> sealed_copy(int fd) {
  const int copy = ::memfd_create("wexel-store", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) return nullptr;
  auto bytes = std::make_shared<SealedCopy>();
  bool copied = true;
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::sendfile(copy, fd, &at, std::size_t{1} << 30);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
  }
  struct stat st {};
  copied =
      copied &&
      ::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0 &&
      ::fstat(copy, &st) == 0;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (copied && size > 0) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, copy, 0);
    if (mapped == MAP_FAILED)
      copied = false;
    else
      bytes->text = std::string_view(static_cast<const char*>(mapped), size);
  }
  ::close(copy);
  return copied ? bytes : nullptr;
}

// The whole file, in one read when its size is as fstat said; a file that grew meanwhile is
// read to its end.
Result<std::shared_ptr<const FileBytes>> read_all(int fd, std::size_t expected) {
  auto bytes = std::make_shared<HeapCopy>();
  std::size_t capacity = expected + 1;  // room for one more byte tells a file that grew
  std::size_t size = 0;
  bytes->data = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    if (size == capacity) {
      capacity = capacity * 2 + 65536;
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(larger.get(), bytes->data.get(), size);
      bytes->data = std::move(larger);
    }
    const ssize_t n = ::read(fd, bytes->data.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(errno_text(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes->text = std::string_view(bytes->data.get(), size);
  return std::shared_ptr<const FileBytes>(std::move(bytes));
}

}  // namespace

Result<std::optional<Contents>> read(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return err(ec.message());
    return std::optional<Contents>{};
  }
  if (!std::filesystem::is_regular_file(file, ec)) return err(std::string(texts::kNotAFile));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(errno_text(e));
  }
  auto bytes = private_file_copy(fd, file.parent_path());
  if (!bytes) bytes = sealed_copy(fd);
  if (!bytes) {
    auto read = read_all(fd, static_cast<std::size_t>(st.st_size));
    if (!read) {
      ::close(fd);
      return err(read.error());
    }
    bytes = std::move(*read);
  }
  ::close(fd);
  const std::string_view contents = bytes->text;
  std::shared_ptr<const void> owner = std::move(bytes);
  // The JSON reader stops at a NUL byte; a file with one is not a whole JSON document.
  if (contents.find('\0') != std::string_view::npos) return err(std::string(texts::kNulInFile));
  if (json_nested_deeper_than(contents, kMaxDepth))
    return err(format_text(texts::kStoreTooDeep, {std::to_string(kMaxDepth)}));
  if (auto members = json_text::object_members(contents, kMaxDepth)) {
    // What the checks above read of a file copy goes back to the file system's cache.
    file_pages::let_go(contents);
    return std::optional(Contents{std::move(owner), std::move(*members), stamp_from(st)});
  }
  // Not a JSON object: the JSON reader tells why.
  Json parsed;
  try {
    parsed = Json::parse(contents);
  } catch (const Json::exception& e) {
    return err(std::string(e.what()));
  }
  if (!parsed.is_object()) return err(std::string(texts::kStoreNotObject));
  // (Only when the check above is stricter than the JSON reader, which it is not meant to be.)
  auto compact = std::make_shared<std::string>();
  std::vector<std::pair<std::string, std::size_t>> ends;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    *compact += it.value().dump(-1, ' ', false, Json::error_handler_t::replace);
    ends.emplace_back(it.key(), compact->size());
  }
  Contents out{compact, {}, stamp_from(st)};
  std::size_t start = 0;
  for (auto& [key, stop] : ends) {
    out.members.emplace_back(std::move(key),
                             std::string_view(*compact).substr(start, stop - start));
    start = stop;
  }
  return std::optional(std::move(out));
}

namespace {

// The store file's text before the member `key` of `index`.
std::string member_start(std::size_t index, std::string_view key) {
  return (index == 0 ? "{\n  " : ",\n  ") +
         Json(std::string(key)).dump(-1, ' ', false, Json::error_handler_t::replace) + ": ";
}

}  // namespace

std::string format(const std::vector<std::pair<std::string_view, std::string_view>>& members) {
  if (members.empty()) return "{}";
  std::string out;
  for (std::size_t i = 0; i < members.size(); ++i) {
    out.append(member_start(i, members[i].first));
    json_text::append_pretty(members[i].second, kMemberDepth, out);
  }
  return out.append("\n}");
}

Result<Stamp> write_members(const std::filesystem::path& file,
                            const std::vector<LaidOutMember>& members) {
  return write_atomically(file, [&](const std::function<Status(std::string_view)>& write) {
    if (members.empty()) return write("{}");
    // Small pieces are gathered; large ones go out as they are.
    constexpr std::size_t kGathered = 1 << 16;
    std::string gathered;
    Status failed;
    const auto flush = [&] {
      if (failed && !gathered.empty()) failed = write(gathered);
      gathered.clear();
    };
    for (std::size_t i = 0; i < members.size(); ++i) {
      gathered.append(member_start(i, members[i].key));
      for (const auto piece : members[i].value) {
        if (piece.size() < kGathered) {
          gathered.append(piece);
          if (gathered.size() >= kGathered) flush();
          continue;
        }
        flush();
        // What a save reads of a file copy stays mapped: letting it go after each save made
        // the next one read it all back, page by page, and took the save twice as long.
        if (failed) failed = write(piece);
      }
    }
    gathered.append("\n}");
    flush();
    return failed;
  });
}

TextBuffer::TextBuffer(std::size_t size) : size_(size) {
  if (size >= kHugePage) {
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
      data_ = static_cast<char*>(mapped);
      mapped_ = true;
      // Both are hints: a system without them faults the pages in as they are written.
      ::madvise(mapped, size, MADV_HUGEPAGE);
      ::madvise(mapped, size, MADV_POPULATE_WRITE);
      return;
    }
  }
  data_ = new char[std::max<std::size_t>(size, 1)];
}

TextBuffer::~TextBuffer() {
  if (mapped_)
    ::munmap(data_, size_);
  else
    delete[] data_;
}

Result<Stamp> write_atomically(const std::filesystem::path& file, std::string_view contents) {
  return write_atomically(
      file, [&](const std::function<Status(std::string_view)>& write) { return write(contents); });
}

Result<Stamp> write_atomically(
    const std::filesystem::path& file,
    const std::function<Status(const std::function<Status(std::string_view)>&)>& produce) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return err(ec.message());
  // The pages that the system keeps of the file about to be replaced are of no more use:
  // they are let go first, and the new contents take their place in memory.
  if (const int old = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); old >= 0) {
    ::posix_fadvise(old, 0, 0, POSIX_FADV_DONTNEED);
    ::close(old);
  }
  std::string temp;
  int fd = -1;
  // Locked while it is written, which tells remove_leftovers that it is no leftover; one
  // that remove_leftovers took before it was locked is gone, and a fresh one is made.
  for (;;) {
    temp = (file.parent_path() / (temp_prefix(file) + "XXXXXX")).string();
    fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return err(errno_text(errno));
    if (::flock(fd, LOCK_EX) == 0 && same_file(fd, temp)) break;
    ::close(fd);
  }
  auto fail = [&](int e) -> Result<Stamp> {
    ::close(fd);
    ::unlink(temp.c_str());
    return err(errno_text(e));
  };
  int write_error = 0;
  const auto write = [&](std::string_view contents) -> Status {
    for (std::size_t done = 0; done < contents.size();) {
      const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        write_error = errno;
        return err(errno_text(write_error));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  };
  if (!produce(write)) return fail(write_error ? write_error : EIO);
  if (::fsync(fd) != 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);
  // Closed (and unlocked) only once it carries the file's name. The contents reached the
  // disk with the fsync above, and the file is in place: a failing close loses nothing.
  ::close(fd);
  // Make the rename itself durable.
  if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return stamp_from(st);
}

}  // namespace wexel::plugins::store_file
