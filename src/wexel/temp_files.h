// Temporary files written beside a file and renamed over it when complete: a write in
// progress holds an exclusive lock on its temporary file, so the leftovers of writes that
// never finished (a crash, a power loss) can be told from the writes still going on.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace wexel {

// Whether the open file `fd` is still the file at `path` (not replaced or removed since).
bool same_file(int fd, const std::string& path);

// Removes the regular files of `folder` named `prefix` followed by `suffix_length` more
// characters that no write holds; a file in use, or one replaced while looked at, is left.
void remove_leftover_files(const std::filesystem::path& folder, std::string_view prefix,
                           std::size_t suffix_length);

}  // namespace wexel
