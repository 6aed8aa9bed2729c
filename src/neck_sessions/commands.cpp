/*
 * Saves, lists and restores sessions on top of the store functions, which own the path rules and
 * the file format. Saving and restoring both build a checked path and then write through the
 * staged file; reading walks one folder per account and keys each parsed file by its stem. The
 * first error ends a command and becomes its reply, so a partly built reply is dropped.
 */
#include "neck_sessions/commands.h"

#include "neck_sessions/store.h"
#include "neck_sessions/texts.h"
#include "wexel/text.h"

namespace orvik_lib::neck_sessions {

wexel::Result<wexel::OrderedJson> save_neck_raw_session(const DataDir& data_dir,
                                                        const std::string& account_id,
                                                        const std::string& session_id,
                                                        const wexel::Json& samples) {
  // Checked before the path, so bad samples are reported ahead of a bad id or an unresolved
  // directory.
  if (!samples.is_array()) return wexel::err(std::string(kSamplesInvalid));
  auto path = neck_raw_session_path(data_dir, account_id, session_id);
  if (!path) return wexel::err(std::move(path).error());
  if (auto written = write_neck_raw_file(*path, samples); !written) {
    return wexel::err(written.error());
  }
  return wexel::OrderedJson(wexel::format_text(kRelativeSessionPath, {account_id, session_id}));
}

wexel::Result<wexel::Json> read_neck_raw_sessions(const DataDir& data_dir,
                                                  const std::vector<std::string>& account_ids) {
  auto root = neck_raw_dir(data_dir);
  if (!root) return wexel::err(std::move(root).error());

  wexel::Json reply = wexel::Json::object();
  for (const auto& account_id : account_ids) {
    // The id must pass before it is joined to the root below.
    if (auto ok = validate_neck_raw_id(account_id); !ok) return wexel::err(ok.error());
    const fs::path folder = *root / account_id;
    wexel::Json sessions = wexel::Json::object();

    // For an account that has no folder yet, status sets ec, the listing is skipped and the
    // account replies with an empty object.
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (!ec) {
      // If opening or advancing the iterator fails, the loop stops with ec set, and the check
      // after it turns that into an error.
      fs::directory_iterator it(folder, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string_view stem;
        // A leftover "s1.json.staged" has the extension "staged" and is passed over here. The stem
        // is a view into name, so it is copied when it becomes a key.
        if (!neck_raw_session_stem(name, stem)) continue;
        // Unlike a foreign extension, a stem outside the id alphabet, such as "a b.json", fails
        // the whole read.
        if (auto ok = validate_neck_raw_id(stem); !ok) return wexel::err(ok.error());
        auto value = read_neck_raw_file(it->path());
        if (!value) return wexel::err(std::move(value).error());
        sessions[std::string(stem)] = std::move(*value);
      }
      if (ec) return wexel::err(neck_raw_read_error(ec));
    }
    reply[account_id] = std::move(sessions);
  }
  return reply;
}

wexel::Result<wexel::OrderedJson> restore_neck_raw_sessions(const DataDir& data_dir,
                                                            const wexel::Json& sessions) {
  if (!sessions.is_object()) return wexel::err(std::string(kBackupSamplesInvalid));
  for (const auto& [account_id, account_sessions] : sessions.items()) {
    if (auto ok = validate_neck_raw_id(account_id); !ok) return wexel::err(ok.error());
    if (!account_sessions.is_object()) return wexel::err(std::string(kBackupSamplesInvalid));
    // Sessions are written as the walk reaches them: an error leaves the earlier ones on disk, and
    // stored sessions that the backup lacks stay untouched.
    for (const auto& [session_id, samples] : account_sessions.items()) {
      if (!samples.is_array()) return wexel::err(std::string(kBackupSamplesInvalid));
      auto path = neck_raw_session_path(data_dir, account_id, session_id);
      if (!path) return wexel::err(std::move(path).error());
      if (auto written = write_neck_raw_file(*path, samples); !written) {
        return wexel::err(written.error());
      }
    }
  }
  return wexel::OrderedJson(nullptr);
}

}  // namespace orvik_lib::neck_sessions
