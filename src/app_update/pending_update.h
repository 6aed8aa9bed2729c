// The update found by the latest check, kept for the following install.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "wexel/result.h"

namespace orvik_lib::app_update {

// An update offered by the server, as the check found it.
struct UpdateDescriptor {
  std::string version;          // offered
  std::string current_version;  // running when the check was made
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;  // the package
  std::string signature;     // base64 of the package's signature text
  std::string pubkey;        // base64 of the public key text the package must verify against
};

struct PendingUpdate {
  std::mutex lock;
  std::optional<UpdateDescriptor> update;
};

// Puts a found update into the slot, replacing what was there.
wexel::Status store_pending_update(PendingUpdate& pending, UpdateDescriptor update);
// Takes the update out of the slot, leaving it empty (nothing when it was empty).
wexel::Result<std::optional<UpdateDescriptor>> take_pending_update(PendingUpdate& pending);

}  // namespace orvik_lib::app_update
