/*
 * Hands a found update from the check to the install through a one-place slot guarded by its
 * mutex; a lock that throws becomes an error text instead of an exception.
 */
#include "app_update/pending_update.h"

#include <system_error>

#include "app_update/texts.h"

namespace orvik_lib::app_update {

wexel::Status store_pending_update(PendingUpdate& pending, UpdateDescriptor update) {
  std::unique_lock<std::mutex> guard;
  try {
    guard = std::unique_lock(pending.lock);
  } catch (const std::system_error&) {
    return wexel::err(std::string(texts::kStateBroken));
  }
  pending.update = std::move(update);
  return {};
}

wexel::Result<std::optional<UpdateDescriptor>> take_pending_update(PendingUpdate& pending) {
  std::unique_lock<std::mutex> guard;
  try {
    guard = std::unique_lock(pending.lock);
  } catch (const std::system_error&) {
    return wexel::err(std::string(texts::kStateBroken));
  }
  // Reading and emptying happen under one lock, so two concurrent takers cannot both get the same
  // update.
  return std::exchange(pending.update, std::nullopt);
}

}  // namespace orvik_lib::app_update
