// The neck-training raw session files: one JSON file per account and session under
// <data dir>/neck-raw/<accountId>/<sessionId>.json.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "wexel/json.h"
#include "wexel/result.h"

namespace orvik_lib::neck_sessions {

namespace fs = std::filesystem;

// The store root inside the application data directory (as the shell resolved it).
wexel::Result<fs::path> neck_raw_dir(const wexel::Result<fs::path>& data_dir);

// Account and session ids: one or more of A-Z, a-z, 0-9, "_" and "-".
bool is_neck_raw_id(std::string_view id);
wexel::Status validate_neck_raw_id(std::string_view id);

// <root>/<accountId>/<sessionId>.json; each id is checked before it becomes part of a path.
wexel::Result<fs::path> neck_raw_session_path(const wexel::Result<fs::path>& data_dir,
                                              std::string_view account_id,
                                              std::string_view session_id);

// "<name>.json" -> "<name>.json.staged"
fs::path neck_raw_staged_path(const fs::path& path);

// Compact JSON, object members in byte order of their keys.
wexel::Result<std::string> encode_neck_raw(const wexel::Json& value);

// Writes the value through the staged file, flushed to disk, then renamed over `path`.
wexel::Status write_neck_raw_file(const fs::path& path, const wexel::Json& value);

// Whether a folder entry is a session file; gives its session id (the stem) when it is.
// Entries with other extensions, no extension, or names that are not UTF-8 are skipped.
bool neck_raw_session_stem(std::string_view file_name, std::string_view& stem);

// Reads and parses one session file.
wexel::Result<wexel::Json> read_neck_raw_file(const fs::path& path);

std::string neck_raw_read_error(const std::error_code& ec);
std::string neck_raw_corrupt_error(std::string_view description);

}  // namespace orvik_lib::neck_sessions
