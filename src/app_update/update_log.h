// The update module's only diagnostic output: standard error and "update.log".
#pragma once

#include <filesystem>
#include <string_view>

#include "wexel/app.h"

namespace orvik_lib::app_update {

// Writes "自动更新：<message>" to standard error, then appends "<unix seconds> <message>" to
// update.log in the application log directory. Never fails: a log that cannot be written
// is skipped quietly.
void append_update_log(const wexel::AppHandle& app, std::string_view message);

// The same with the log directory given (an error when it cannot be resolved).
void append_update_log_in(const wexel::Result<std::filesystem::path>& log_dir,
                          std::string_view message);

}  // namespace orvik_lib::app_update
