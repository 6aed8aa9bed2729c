// The three neck-training session commands. Each has a form taking the application
// (which resolves the data directory) and one taking the resolved data directory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "wexel/app.h"
#include "wexel/json.h"
#include "wexel/result.h"

namespace orvik_lib::neck_sessions {

using DataDir = wexel::Result<std::filesystem::path>;

// Stores `samples` (a JSON array) as one session; replies with "neck-raw/<account>/<session>.json".
wexel::Result<wexel::OrderedJson> save_neck_raw_session(const DataDir& data_dir,
                                                        const std::string& account_id,
                                                        const std::string& session_id,
                                                        const wexel::Json& samples);
wexel::Result<wexel::OrderedJson> save_neck_raw_session(const wexel::AppHandle& app,
                                                        const std::string& account_id,
                                                        const std::string& session_id,
                                                        const wexel::Json& samples);

// Replies {accountId: {sessionId: stored value}} for every listed account.
wexel::Result<wexel::Json> read_neck_raw_sessions(const DataDir& data_dir,
                                                  const std::vector<std::string>& account_ids);
wexel::Result<wexel::Json> read_neck_raw_sessions(const wexel::AppHandle& app,
                                                  const std::vector<std::string>& account_ids);

// Writes back a backup of the shape {accountId: {sessionId: samples}}; replies null.
wexel::Result<wexel::OrderedJson> restore_neck_raw_sessions(const DataDir& data_dir,
                                                            const wexel::Json& sessions);
wexel::Result<wexel::OrderedJson> restore_neck_raw_sessions(const wexel::AppHandle& app,
                                                            const wexel::Json& sessions);

}  // namespace orvik_lib::neck_sessions
