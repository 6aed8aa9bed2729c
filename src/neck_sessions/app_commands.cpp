// The command forms that resolve the data directory through the running application.
#include "neck_sessions/commands.h"

namespace orvik_lib::neck_sessions {

// The first argument, a DataDir instead of an application, selects the other overload, so this
// does not call itself. A failed lookup carried in it surfaces there, after the check of samples.
wexel::Result<wexel::OrderedJson> save_neck_raw_session(const wexel::AppHandle& app,
                                                        const std::string& account_id,
                                                        const std::string& session_id,
                                                        const wexel::Json& samples) {
  return save_neck_raw_session(app.app_data_dir(), account_id, session_id, samples);
}

wexel::Result<wexel::Json> read_neck_raw_sessions(const wexel::AppHandle& app,
                                                  const std::vector<std::string>& account_ids) {
  // An unresolved directory is an error here even when account_ids is empty.
  return read_neck_raw_sessions(app.app_data_dir(), account_ids);
}

wexel::Result<wexel::OrderedJson> restore_neck_raw_sessions(const wexel::AppHandle& app,
                                                            const wexel::Json& sessions) {
  // A backup without any sessions succeeds even with an unresolved directory, which is first
  // looked at when a session path is built.
  return restore_neck_raw_sessions(app.app_data_dir(), sessions);
}

}  // namespace orvik_lib::neck_sessions
