// The store plug-in's file handling: where a store file lives, how it is read and how it
// is written (one JSON object, two-space indentation, replaced atomically).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wexel/json.h"
#include "wexel/result.h"

namespace wexel::plugins::store_file {

// The file of the store at `path` (relative, inside `data_dir`; no ".." and no absolute path).
Result<std::filesystem::path> resolve(const std::filesystem::path& data_dir, std::string_view path);

// The store's contents; nothing when the file does not exist. A file that cannot be
// read, does not parse or holds anything but a JSON object is an error (the cause).
Result<std::optional<Json>> read(const std::filesystem::path& file);

// The text of a store file.
std::string format(const Json& object);

// Writes `contents` to a temporary file beside `file`, flushes it and renames it over
// `file`, so the file holds either the old or the new contents. Creates missing folders.
Status write_atomically(const std::filesystem::path& file, std::string_view contents);

}  // namespace wexel::plugins::store_file
