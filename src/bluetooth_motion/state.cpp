#include "bluetooth_motion/state.h"

#include <condition_variable>
#include <mutex>

namespace orvik_lib::bluetooth_motion {

namespace {

// Hands a lock from the pool job that waited for it to the task that asked for it, or
// gives it straight back when that task stopped waiting.
struct LockHandoff {
  std::mutex m;
  std::condition_variable cv;
  std::optional<BluetoothMotionRegistry::Locked> locked;
  bool abandoned = false;
};

}  // namespace

std::optional<BluetoothMotionRegistry::Locked> lock_unless_cancelled(
    const SharedRegistry& registry, wexel::Runtime& runtime, const wexel::CancelToken& cancel) {
  if (cancel.cancelled()) return std::nullopt;
  if (auto locked = registry->try_lock()) return locked;

  auto handoff = std::make_shared<LockHandoff>();
  (void)runtime.spawn_blocking([registry, handoff] {
    auto locked = registry->lock();
    std::lock_guard lock(handoff->m);
    if (handoff->abandoned) return;  // `locked` unlocks on return
    handoff->locked.emplace(std::move(locked));
    handoff->cv.notify_all();
  });
  cancel.on_cancel([handoff] {
    std::lock_guard lock(handoff->m);
    handoff->cv.notify_all();
  });

  std::unique_lock lock(handoff->m);
  handoff->cv.wait(lock, [&] { return handoff->locked.has_value() || cancel.cancelled(); });
  if (handoff->locked) return std::move(handoff->locked);
  handoff->abandoned = true;
  return std::nullopt;
}

}  // namespace orvik_lib::bluetooth_motion
