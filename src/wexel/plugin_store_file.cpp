#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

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

Result<std::optional<Json>> read(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return err(ec.message());
    return std::optional<Json>{};
  }
  if (!std::filesystem::is_regular_file(file, ec)) return err(std::string(texts::kNotAFile));
  std::ifstream in(file, std::ios::binary);
  if (!in) return err(errno_text(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return err(errno_text(errno));
  // The JSON reader stops at a NUL byte; a file with one is not a whole JSON document.
  if (text.find('\0') != std::string::npos) return err(std::string(texts::kNulInFile));
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const Json::exception& e) {
    return err(std::string(e.what()));
  }
  if (!parsed.is_object()) return err(std::string(texts::kStoreNotObject));
  return std::optional<Json>(std::move(parsed));
}

std::string format(const Json& object) {
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

Status write_atomically(const std::filesystem::path& file, std::string_view contents) {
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
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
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
