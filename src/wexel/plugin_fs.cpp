// The file-access plug-in: whole-file writes and reads and open files, limited to the
// paths the user picked in a dialog during this run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wexel/plugin_support.h"
#include "wexel/plugin_texts.h"
#include "wexel/plugins.h"
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

// Serves the page's file calls, with each path passing the file-access scope before anything is
// opened. Whole-file reads and writes validate their input first and then do the file work in a
// task started for the call, which opens, transfers, closes and answers. Opening a file instead
// answers with a resource id that later write calls name, and those writes run directly in the
// handler. One set of option rules and one translation to POSIX flags serve both whole-file writes
// and opened files.
std::string file_error(std::string_view action, std::string_view path, int e) {
  return format_text(texts::kFileError, {action, path, std::strerror(e)});
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped: if 4096 of
// 10000 bytes are taken, the next call offers the remaining 5904. An interrupted call is repeated.
// After an error, the bytes already written stay in the file.
Status write_all(int fd, const std::uint8_t* data, std::size_t size, std::string_view path) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(file_error("write", path, errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

struct OpenFlags {
  bool read = false, write = false, append = false, truncate = false, create = false,
       create_new = false;
  mode_t mode = 0644;
};

// The defaults for a whole write are set before the options are read, so an option can override
// them, while a missing or null option leaves them alone. For an opened file everything starts out
// false.
Result<OpenFlags> open_flags(const Json& options, bool for_whole_write) {
  OpenFlags f;
  if (for_whole_write) {
    f.write = true;
    f.create = true;
    f.truncate = true;
  }
  if (options.is_null()) return f;
  if (!options.is_object()) return err(format_text(texts::kWrongType, {"an object"}));
  auto flag = [&](const char* key, bool& out) -> bool {
    const auto it = options.find(key);
    if (it == options.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  if (!flag("read", f.read) || !flag("write", f.write) || !flag("append", f.append) ||
      !flag("truncate", f.truncate) || !flag("create", f.create) ||
      !flag("createNew", f.create_new))
    return err(format_text(texts::kWrongType, {"boolean options"}));
  if (auto m = options.find("mode"); m != options.end() && !m->is_null()) {
    const auto mode = whole_number(*m);
    // The upper limit covers the permission bits with set-uid, set-gid and sticky, 4095 in
    // decimal. JSON has no octal, so the page sends 420 for 0644.
    if (!mode || *mode > 07777) return err(format_text(texts::kWrongType, {"a file mode"}));
    f.mode = static_cast<mode_t>(*mode);
  }
  // Appending has to keep the old content, so it cancels truncation, even one asked for
  // explicitly: {"append": true} leads to a write-only, creating, appending open without O_TRUNC.
  if (for_whole_write && f.append) f.truncate = false;
  return f;
}

int posix_flags(const OpenFlags& f) {
  // O_CLOEXEC keeps the descriptor from programs started by exec. O_NOFOLLOW makes the open fail
  // if the last part of the path is a symbolic link, which a path already resolved by the scope
  // should no longer be.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  // Append alone counts as writing, so read with append gives O_RDWR with O_APPEND.
  const bool writing = f.write || f.append;
  if (writing && f.read) {
    flags |= O_RDWR;
  } else if (writing) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (f.append) flags |= O_APPEND;
  // POSIX leaves O_TRUNC on a read-only open undefined, so it is passed only when writing.
  if (f.truncate && writing) flags |= O_TRUNC;
  // O_EXCL makes the open fail if the file exists, so createNew takes precedence over create.
  if (f.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (f.create) {
    flags |= O_CREAT;
  }
  return flags;
}

// Owns one descriptor and closes it once: close sets fd_ to -1, so a second close, or the
// destructor after one, does nothing. The mutex keeps a close from happening in the middle of a
// write, after which the number could already belong to another file.
class FileResource final : public Resource {
 public:
  explicit FileResource(int fd) : fd_(fd) {}
  ~FileResource() override { close(); }
  void close() override {
    std::lock_guard lock(m_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  Result<std::size_t> write(const Bytes& bytes) {
    std::lock_guard lock(m_);
    if (fd_ < 0) return err(std::string("the file is closed"));
    // The path is not kept with the descriptor, so the error text names it just "file".
    if (auto s = write_all(fd_, bytes.data(), bytes.size(), "file"); !s) return err(s.error());
    return bytes.size();
  }

 private:
  std::mutex m_;
  int fd_;
};

const Bytes* raw_body(const Invoke& invoke) { return std::get_if<Bytes>(&invoke.request.body); }

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "write_file" || command == "write_text_file") return write_file(invoke), true;
    if (command == "read_text_file") return read_text_file(invoke), true;
    if (command == "open") return open(invoke), true;
    if (command == "write") return write(invoke), true;
    return false;
  }

 private:
  // The path and options of a raw call travel in its headers.
  void write_file(Invoke& invoke) {
    const Bytes* body = raw_body(invoke);
    if (!body)
      return invoke.responder->reject(
          invalid_args(invoke, "data", format_text(texts::kWrongType, {"a raw byte body"})));
    const auto path = header(invoke, "path");
    if (!path)
      return invoke.responder->reject(
          invalid_args(invoke, "path", format_text(texts::kMissingField, {"path"})));
    Json options = nullptr;
    if (auto text = header(invoke, "options"); text && !text->empty()) {
      auto parsed = parse_page_json(*text);
      if (!parsed)
        return invoke.responder->reject(
            invalid_args(invoke, "options", format_text(texts::kWrongType, {"JSON options"})));
      options = std::move(*parsed);
    }
    auto flags = open_flags(options, true);
    if (!flags) return invoke.responder->reject(invalid_args(invoke, "options", flags.error()));
    auto resolved = fs_scope(invoke.app).check(*path);
    if (!resolved) return invoke.responder->reject(resolved.error());
    // The bytes are moved out of the request rather than copied, and copies of the task share the
    // one buffer. From here on, body points to a moved-from value and must not be read.
    auto data = std::make_shared<Bytes>(std::move(*std::get_if<Bytes>(&invoke.request.body)));
    spawn_for_call(
        invoke.app, invoke.responder,
        [file = *resolved, shown = *path, f = *flags, data, responder = invoke.responder] {
          const int fd = ::open(file.c_str(), posix_flags(f), f.mode);
          if (fd < 0) return responder->reject(file_error("open", shown, errno));
          auto written = write_all(fd, data->data(), data->size(), shown);
          // The descriptor is closed whether or not the write succeeded. A failing close is
          // reported as a write error, since some file systems report lost data only then, but it
          // does not replace an earlier error.
          if (::close(fd) != 0 && written) written = err(file_error("write", shown, errno));
          if (!written) return responder->reject(written.error());
          responder->resolve(Json(nullptr));
        });
  }

  void read_text_file(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    auto resolved = fs_scope(invoke.app).check(*path);
    if (!resolved) return invoke.responder->reject(resolved.error());
    spawn_for_call(invoke.app, invoke.responder,
                   [file = *resolved, shown = *path, responder = invoke.responder] {
                     const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                     if (fd < 0) return responder->reject(file_error("open", shown, errno));
                     std::string text;
                     char buf[65536];
                     for (;;) {
                       const ssize_t n = ::read(fd, buf, sizeof buf);
                       if (n < 0 && errno == EINTR) continue;
                       if (n < 0) {
                         // Saved first because close may change errno.
                         const int e = errno;
                         ::close(fd);
                         return responder->reject(file_error("read", shown, e));
                       }
                       if (n == 0) break;
                       text.append(buf, static_cast<std::size_t>(n));
                     }
                     ::close(fd);
                     // Invalid UTF-8 reaches the page as U+FFFD.
                     responder->resolve(Json(std::move(text)));
                   });
  }

  void open(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    const Json& args = json_args(invoke);
    const auto o = args.find("options");
    auto flags = open_flags(o == args.end() ? Json(nullptr) : *o, false);
    if (!flags) return invoke.responder->reject(invalid_args(invoke, "options", flags.error()));
    // With no access option given the file is opened for reading. This also covers {"create":
    // true} alone, which creates a missing file and opens it read-only.
    if (!flags->read && !flags->write && !flags->append) flags->read = true;
    auto resolved = fs_scope(invoke.app).check(*path);
    if (!resolved) return invoke.responder->reject(resolved.error());
    const int fd = ::open(resolved->c_str(), posix_flags(*flags), flags->mode);
    if (fd < 0) return invoke.responder->reject(file_error("open", *path, errno));
    // The new resource takes over the descriptor, and the page gets only the id under which the
    // table holds it.
    invoke.responder->resolve(
        Json(resource_table(invoke.app).add(std::make_shared<FileResource>(fd))));
  }

  // Writes happen in call order, on the main thread; the page sends small pieces.
  void write(Invoke& invoke) {
    const Bytes* body = raw_body(invoke);
    if (!body)
      return invoke.responder->reject(
          invalid_args(invoke, "data", format_text(texts::kWrongType, {"a raw byte body"})));
    const auto rid_text = header(invoke, "rid");
    std::uint32_t rid = 0;
    // At most ten digits are let through, as many as the largest 32-bit number has, so stoull
    // below can neither overflow nor meet a non-digit. The range still needs its own test:
    // 4294967295 passes, 4294967296 has ten digits too but is rejected.
    bool valid = rid_text && !rid_text->empty() && rid_text->size() <= 10;
    for (char c : rid_text.value_or("")) valid = valid && c >= '0' && c <= '9';
    if (valid && std::stoull(*rid_text) <= UINT32_MAX)
      rid = static_cast<std::uint32_t>(std::stoull(*rid_text));
    else
      return invoke.responder->reject(
          invalid_args(invoke, "rid", format_text(texts::kWrongType, {"a resource id"})));
    auto file = resource_table(invoke.app).get_as<FileResource>(rid);
    if (!file) return invoke.responder->reject(format_text(texts::kInvalidResource, {*rid_text}));
    auto written = file->write(*body);
    if (!written) return invoke.responder->reject(written.error());
    // write_all either finishes or fails, so the number sent back is the full size of the body.
    invoke.responder->resolve(Json(*written));
  }
};

}  // namespace

std::unique_ptr<Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace wexel::plugins
