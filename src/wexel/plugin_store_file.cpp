#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wexel/plugin_store.h"
#include "wexel/plugin_texts.h"
#include "wexel/text.h"

namespace wexel::plugins::store_file {

namespace {

std::string errno_text(int e) { return std::strerror(e); }

}  // namespace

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
  return file;
}

namespace {

// A file's bytes mapped into memory, unmapped with the last value that refers to them.
// Mapping reads nothing ahead and copies nothing: a data file of a hundred megabytes is
// only looked through at the start, and its pieces are read again only when a value is
// handed out or the file is saved. The store replaces its files by renaming a new one over
// them, so a mapped file never changes underneath.
struct Mapping {
  const char* data = nullptr;
  std::size_t size = 0;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Mapping(const char* d, std::size_t n) : data(d), size(n) {}
  ~Mapping() { ::munmap(const_cast<char*>(data), size); }
};

// The whole file by reading it (where it cannot be mapped).
Result<std::shared_ptr<const std::string>> read_all(int fd, std::size_t expected) {
  std::string text(expected, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == text.size()) text.resize(got + 65536);  // the file grew meanwhile
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(errno_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return std::make_shared<const std::string>(std::move(text));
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
  const auto size = static_cast<std::size_t>(st.st_size);
  std::shared_ptr<const void> owner;
  std::string_view contents;
  void* mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  if (mapped != MAP_FAILED) {
    ::madvise(mapped, size, MADV_SEQUENTIAL);
    auto mapping = std::make_shared<const Mapping>(static_cast<const char*>(mapped), size);
    contents = std::string_view(mapping->data, mapping->size);
    owner = std::move(mapping);
  } else {
    auto text = read_all(fd, size);
    if (!text) {
      ::close(fd);
      return err(text.error());
    }
    contents = **text;
    owner = std::move(*text);
  }
  ::close(fd);
  // The JSON reader stops at a NUL byte; a file with one is not a whole JSON document.
  if (contents.find('\0') != std::string_view::npos) return err(std::string(texts::kNulInFile));
  if (auto members = json_text::object_members(contents))
    return std::optional(Contents{std::move(owner), std::move(*members)});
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
  Contents out{compact, {}};
  std::size_t start = 0;
  for (auto& [key, stop] : ends) {
    out.members.emplace_back(std::move(key), std::string_view(*compact).substr(start, stop - start));
    start = stop;
  }
  return std::optional(std::move(out));
}

namespace {

// Formats `members` as the store file's text, handing it to `sink` a piece at a time.
void format_to(const std::vector<std::pair<std::string_view, std::string_view>>& members,
               std::string& out, const std::function<void(std::string&)>& spill) {
  if (members.empty()) {
    out.append("{}");
    return;
  }
  out.push_back('{');
  for (std::size_t i = 0; i < members.size(); ++i) {
    out.append(i == 0 ? "\n  " : ",\n  ");
    out.append(Json(std::string(members[i].first)).dump(-1, ' ', false, Json::error_handler_t::replace));
    out.append(": ");
    json_text::append_pretty(members[i].second, 1, out, spill);
  }
  out.append("\n}");
}

}  // namespace

std::string format(const std::vector<std::pair<std::string_view, std::string_view>>& members) {
  std::string out;
  format_to(members, out, {});
  return out;
}

Status write_members(const std::filesystem::path& file,
                     const std::vector<std::pair<std::string_view, std::string_view>>& members) {
  return write_atomically(file, [&](const std::function<Status(std::string_view)>& write) {
    // Written a megabyte at a time from one buffer: the text of a large store is never
    // held whole.
    std::string buffer;
    buffer.reserve(kWriteChunk + 65536);
    Status failed;
    const auto spill = [&](std::string& out) {
      if (failed) failed = write(out);
      out.clear();
    };
    format_to(members, buffer, spill);
    spill(buffer);
    return failed;
  });
}

Status write_atomically(const std::filesystem::path& file, std::string_view contents) {
  return write_atomically(file, [&](const std::function<Status(std::string_view)>& write) {
    return write(contents);
  });
}

Status write_atomically(
    const std::filesystem::path& file,
    const std::function<Status(const std::function<Status(std::string_view)>&)>& produce) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return err(ec.message());
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return err(errno_text(errno));
  auto fail = [&](int e) -> Status {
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
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(errno_text(e));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return err(errno_text(e));
  }
  // Make the rename itself durable.
  if (const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace wexel::plugins::store_file
