/*
 * Push and end change the shared deque and end flag under one mutex and signal after releasing it,
 * so that the reader woken in next() does not run straight into a held lock.
 */
#include "bluetooth_motion/notification_queue.h"

namespace orvik_lib::bluetooth_motion {

void NotificationQueue::push(Notification item) {
  {
    std::lock_guard lock(m_);
    if (ended_) return;
    items_.push_back(std::move(item));
  }
  cv_.notify_one();
}

void NotificationQueue::end(std::string reason) {
  {
    std::lock_guard lock(m_);
    if (ended_) return;
    ended_ = true;
    reason_ = std::move(reason);
  }
  cv_.notify_all();
}

std::string NotificationQueue::ended_because() const {
  std::lock_guard lock(m_);
  return reason_;
}

NotificationStream::Outcome NotificationQueue::next(wexel::Clock::duration wait,
                                                    Notification& out) {
  std::unique_lock lock(m_);
  cv_.wait_for(lock, wait, [&] { return !items_.empty() || ended_; });
  // Items are tested before the end flag: with two values queued and the stream ended, three calls
  // give Item, Item, Ended.
  if (!items_.empty()) {
    out = std::move(items_.front());
    items_.pop_front();
    return Outcome::Item;
  }
  return ended_ ? Outcome::Ended : Outcome::Silence;
}

}  // namespace orvik_lib::bluetooth_motion
