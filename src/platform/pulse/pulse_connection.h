// One client connection to the PulseAudio server on a threaded main loop, and bounded
// waits for its asynchronous answers.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "wexel/result.h"

namespace orvik_lib::platform_pulse {

using std::chrono::milliseconds;

inline constexpr milliseconds kConnectLimit{2000};
inline constexpr milliseconds kQueryLimit{2000};

// Holds the main loop's lock for its lifetime. Never used on the loop's own thread.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

class Connection {
 public:
  // Connects (without starting a server) and waits until the context is ready.
  static wexel::Result<std::shared_ptr<Connection>> open(milliseconds limit = kConnectLimit);
  // Starts connecting (without starting a server) and returns at once; the connection
  // becomes ready, or fails, on the loop's thread.
  static wexel::Result<std::shared_ptr<Connection>> start();
  // Waits until the connection is ready, it fails or `limit` passes. True when ready;
  // otherwise `error_text` tells why.
  bool wait_ready(milliseconds limit);
  // Why the connection is not ready: the server's error, or a time-out while connecting.
  std::string error_text() const;
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // False until the connection is ready, and once it has failed or ended.
  bool usable() const;
  // True once the server connection has failed or ended.
  bool failed() const;
  // The context's last error as the library words it (takes the loop lock).
  std::string last_error() const;

  // Marks `flag` set and wakes every waiter. Called from the loop thread.
  void finish(bool& flag);
  // Wakes every waiter without marking anything (a state change).
  void wake();

  // Starts an operation under the loop lock and waits until `done` is set by its
  // callback (through finish), the connection fails or `limit` passes. An unfinished
  // operation is cancelled, so its callback never runs afterwards. True when done.
  template <class Start>
  bool run(Start start, const bool& done, milliseconds limit = kQueryLimit) {
    pa_operation* op = nullptr;
    {
      LoopLock lock(loop_);
      op = start(context_);
    }
    if (op == nullptr) return false;
    wait(done, limit);
    LoopLock lock(loop_);
    const bool finished = is_set(done);
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
  }

  // Waits until `flag` is set, the connection fails or `limit` passes.
  void wait(const bool& flag, milliseconds limit);
  // Waits until `flag` or `other` is set, the connection fails or `limit` passes.
  void wait(const bool& flag, const bool& other, milliseconds limit);
  bool is_set(const bool& flag);

 private:
  static void on_state(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool started_ = false;
  mutable std::mutex wait_lock_;
  std::condition_variable wait_cv_;
  bool ready_ = false;
  bool failed_ = false;
};

}  // namespace orvik_lib::platform_pulse
