/*
 * Reports a message on standard error and then adds it, with a time stamp, to a log file. The
 * directory arrives as a result that may hold an error, so the standard error line comes out even
 * when no directory could be resolved. Each later failure simply ends the call.
 */
#include "app_update/update_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "app_update/texts.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::int64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 is logged as 0, not as a negative number.
  return secs < 0 ? 0 : secs;
}

}  // namespace

void append_update_log_in(const wexel::Result<std::filesystem::path>& log_dir,
                          std::string_view message) {
  write_all(STDERR_FILENO, wexel::format_text(texts::kStderrLine, {message}) + "\n");
  if (!log_dir.ok()) return;

  std::error_code ec;
  std::filesystem::create_directories(*log_dir, ec);  // mode 777 less the creation mask
  if (ec) return;

  const auto file = *log_dir / texts::kLogFileName;
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // The line is built whole and handed over in one piece, so that with O_APPEND lines from several
  // processes do not mix.
  std::string line = std::to_string(unix_seconds());
  line += ' ';
  line += message;
  line += '\n';
  write_all(fd, line);
  ::close(fd);
}

void append_update_log(const wexel::AppHandle& app, std::string_view message) {
  append_update_log_in(app.app_log_dir(), message);
}

}  // namespace orvik_lib::app_update
