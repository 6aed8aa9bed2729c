// A notification stream fed by a backend: values pushed as they arrive, taken in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "bluetooth_motion/central.h"

namespace orvik_lib::bluetooth_motion {

class NotificationQueue : public NotificationStream {
 public:
  // Adds a value; ignored once the stream has ended.
  void push(Notification item);
  // Ends the stream: values already queued are still delivered. The first reason given
  // stays.
  void end(std::string reason);
  Outcome next(wexel::Clock::duration wait, Notification& out) override;
  std::string ended_because() const override;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Notification> items_;
  bool ended_ = false;
  std::string reason_;
};

}  // namespace orvik_lib::bluetooth_motion
