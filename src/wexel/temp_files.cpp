/*
 * Judges a leftover through an open descriptor and compares it with the name once the lock is
 * held, since a rename may have put another file there meanwhile.
 */
#include "wexel/temp_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wexel {

// lstat does not follow links, so a symbolic link at `path` counts as another file; a failed call
// answers false too.
bool same_file(int fd, const std::string& path) {
  struct stat by_fd {};
  struct stat by_path {};
  return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_path) == 0 &&
         by_fd.st_dev == by_path.st_dev && by_fd.st_ino == by_path.st_ino;
}

void remove_leftover_files(const std::filesystem::path& folder, std::string_view prefix,
                           std::size_t suffix_length) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + suffix_length) continue;
    const std::string path = it->path().string();
    // O_NONBLOCK keeps a FIFO with a matching name from stalling the open; O_NOFOLLOW makes a
    // symbolic link fail here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file that no write holds, and still the one found here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        same_file(fd, path))
      ::unlink(path.c_str());
    ::close(fd);
  }
}

}  // namespace wexel
