/*
 * Keeps each session as one JSON file and turns every failure into a text for the page. Ids are
 * checked before they enter a path; writing encodes the value, fills a staged file beside the
 * target and renames it into place, so a reader opening the target meets a whole file. Reading
 * loads the file to its end and parses it, with separate texts for a failed read and for content
 * that does not parse.
 */
#include "neck_sessions/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "neck_sessions/texts.h"
#include "wexel/text.h"

namespace orvik_lib::neck_sessions {

namespace {

// Must be called right after the failing system call, before another one changes errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// Closes a descriptor once; close() errors matter only where they are checked explicitly.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result.
  bool close() {
    // fd_ is cleared before the call, so the destructor cannot close the same number again, even
    // when close() fails; by then the number may belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write() may take fewer bytes than asked, so the loop moves on by what was taken and retries
// after an interrupting signal. Empty input succeeds without a call.
bool write_all(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Decodes each sequence far enough to check its value. For E4 B8 AD the lead byte gives 4, the
// next 4 << 6 | 0x38 = 0x138, the last 0x138 << 6 | 0x2D = 0x4E2D, which passes.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are left out of this range because they could only start overlong forms of
      // ASCII.
      len = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<std::uint8_t>(s[i + k]);
      if ((cc & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace

wexel::Result<fs::path> neck_raw_dir(const wexel::Result<fs::path>& data_dir) {
  if (!data_dir) return wexel::err(wexel::format_text(kDirUnresolved, {data_dir.error()}));
  return *data_dir / kRootFolder;
}

// With neither "." nor "/" in the set, an id can be neither ".." nor more than one path component.
bool is_neck_raw_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

wexel::Status validate_neck_raw_id(std::string_view id) {
  if (!is_neck_raw_id(id)) return wexel::err(std::string(kIdInvalid));
  return {};
}

wexel::Result<fs::path> neck_raw_session_path(const wexel::Result<fs::path>& data_dir,
                                              std::string_view account_id,
                                              std::string_view session_id) {
  auto root = neck_raw_dir(data_dir);
  if (!root) return wexel::err(std::move(root).error());
  if (auto ok = validate_neck_raw_id(account_id); !ok) return wexel::err(ok.error());
  fs::path path = std::move(*root) / account_id;
  if (auto ok = validate_neck_raw_id(session_id); !ok) return wexel::err(ok.error());
  std::string file_name(session_id);
  file_name += ".json";
  path /= file_name;
  return path;
}

fs::path neck_raw_staged_path(const fs::path& path) {
  fs::path staged = path;
  // Swaps the ".json" ending, so "s1.json" becomes "s1.json.staged" in the same folder, which
  // keeps the rename within one file system.
  staged.replace_extension(".json.staged");
  return staged;
}

wexel::Result<std::string> encode_neck_raw(const wexel::Json& value) {
  try {
    return value.dump();
  } catch (const wexel::Json::exception& e) {
    return wexel::err(wexel::format_text(kEncodeFailed, {e.what()}));
  }
}

wexel::Status write_neck_raw_file(const fs::path& path, const wexel::Json& value) {
  const fs::path folder = path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return wexel::err(wexel::format_text(kDirCreateFailed, {ec.message()}));

  const fs::path staged = neck_raw_staged_path(path);
  // Encoded before the staged file is opened, so a value that cannot be encoded leaves no file
  // behind, though its folder may now exist.
  auto bytes = encode_neck_raw(value);
  if (!bytes) return wexel::err(std::move(bytes).error());

  auto write_failed = [] {
    return wexel::err(wexel::format_text(kWriteFailed, {last_error().message()}));
  };
  // O_TRUNC discards what an interrupted earlier write left in the staged file. The chain below
  // stops at its first failure, so errno still belongs to that step when the text is built.
  Fd file(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return write_failed();
  // The bytes reach the disk before the rename makes them the session, so a power loss
  // leaves either the old file or the new one, never an empty or partial one.
  if (!write_all(file.get(), *bytes) || ::fsync(file.get()) != 0 || !file.close()) {
    return write_failed();
  }

  if (::rename(staged.c_str(), path.c_str()) != 0) {
    return wexel::err(wexel::format_text(kSaveFailed, {last_error().message()}));
  }

  // Makes the rename itself durable. Best effort: the new file is already in place, and
  // some file systems refuse to sync a folder.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) (void)::fsync(dir.get());
  return {};
}

bool neck_raw_session_stem(std::string_view file_name, std::string_view& stem) {
  // The last dot decides: "a.b.json" gives the stem "a.b", while ".json" has no stem and is
  // refused. On false, stem keeps its old value.
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  if (file_name.substr(dot + 1) != "json") return false;
  const auto candidate = file_name.substr(0, dot);
  if (!is_valid_utf8(candidate)) return false;
  stem = candidate;
  return true;
}

wexel::Result<wexel::Json> read_neck_raw_file(const fs::path& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return wexel::err(neck_raw_read_error(last_error()));
  std::string text;
  struct stat st {};
  // The size only saves reallocations; the loop below reads until read() returns 0, so a wrong or
  // missing size does no harm.
  if (::fstat(file.get(), &st) == 0 && st.st_size > 0) {
    text.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return wexel::err(neck_raw_read_error(last_error()));
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  try {
    return wexel::Json::parse(text);
  } catch (const wexel::Json::exception& e) {
    return wexel::err(neck_raw_corrupt_error(e.what()));
  }
}

// Shared by the file reader and the folder listing of the read command.
std::string neck_raw_read_error(const std::error_code& ec) {
  return wexel::format_text(kReadFailed, {ec.message()});
}

std::string neck_raw_corrupt_error(std::string_view description) {
  return wexel::format_text(kCorrupt, {description});
}

}  // namespace orvik_lib::neck_sessions
