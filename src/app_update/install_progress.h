// Progress messages of one install, sent over the page's channel:
//   {"event":"started","contentLength":N|null}
//   {"event":"progress","downloaded":N,"contentLength":N|null}
//   {"event":"finished"}
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "wexel/json.h"

namespace orvik_lib::app_update {

struct InstallStarted {
  std::optional<std::uint64_t> content_length;
};
struct InstallProgressed {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> content_length;
};
struct InstallFinished {};

using UpdateInstallProgress = std::variant<InstallStarted, InstallProgressed, InstallFinished>;

wexel::OrderedJson to_json(const UpdateInstallProgress& message);
// The compact JSON text of one message.
std::string serialize_update_install_progress(const UpdateInstallProgress& message);

// Turns the download's chunk and finish callbacks into progress messages: "started" before
// the first "progress", one "progress" per piece, "finished" at the end of the body.
class InstallProgressReporter {
 public:
  using Send = std::function<void(const UpdateInstallProgress&)>;
  explicit InstallProgressReporter(Send send) : send_(std::move(send)) {}
  void on_chunk(std::size_t length, std::optional<std::uint64_t> content_length);
  void on_finish();

 private:
  Send send_;
  bool started_ = false;
  std::uint64_t downloaded_ = 0;
};

}  // namespace orvik_lib::app_update
