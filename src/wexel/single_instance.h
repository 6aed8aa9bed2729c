// One running application per data directory. The first start holds a lock on a file in the
// data directory for as long as it runs (the system lets go of it however the program ends)
// and answers on the session bus under a name made from the data directory. A later start
// on the same data directory asks that one to bring its window to the front and ends; with
// no session bus to ask through, it ends with a message. Either way it never opens the
// files that the running one is using.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "wexel/result.h"

namespace wexel {

// What a start found: the claim (this start runs and keeps it for as long as it lives), a
// hand-over (the running one was asked to show itself; this start ends), or a running one
// that could not be asked (this start ends).
struct HandedOver {};
struct AlreadyRunning {
  std::string reason;  // why the running one could not be asked
};

class InstanceClaim {
 public:
  ~InstanceClaim();
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;

 private:
  friend struct InstanceClaimAccess;
  InstanceClaim() = default;
  int lock_fd_ = -1;
  void* bus_ = nullptr;  // GDBusConnection
  unsigned registration_ = 0;
  std::function<void()> on_activate_;
};

using InstanceOutcome = std::variant<std::unique_ptr<InstanceClaim>, HandedOver, AlreadyRunning>;

// The session bus name of the application `identifier` on `data_dir`.
std::string instance_bus_name(std::string_view identifier, const std::filesystem::path& data_dir);

// Claims `data_dir` for this start. `on_activate` runs on the main thread whenever a later
// start hands over to this one. An error when the lock file cannot be made at all.
Result<InstanceOutcome> claim_instance(const std::filesystem::path& data_dir,
                                       std::string_view identifier,
                                       std::function<void()> on_activate);

// The texts a later start ends with are in shell_texts.h.

}  // namespace wexel
