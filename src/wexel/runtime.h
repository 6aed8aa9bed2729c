// The asynchronous runtime: detached tasks, a pool for blocking work, long-lived
// threads, timers and deadlines with cancellation, and a first-come-first-served mutex.
// Tasks are plain callables run on runtime-owned threads; a task that waits (a sensor
// operation, a sleep) waits on its own thread and never on the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wexel {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// A cancellation flag shared between the owner of some work and the work itself.
// Copies share one flag.
class CancelToken {
 public:
  CancelToken();
  void cancel() const;
  bool cancelled() const;
  // Sleeps up to `d`; returns false when cancelled before or during the sleep.
  bool sleep_for(Clock::duration d) const;
  // Runs `fn` once when cancelled (at once if already cancelled).
  void on_cancel(std::function<void()> fn) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
};

// Sleeps on the calling (runtime) thread.
void sleep_for(Clock::duration d);

// A fixed pool of threads for blocking work.
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  void submit(std::function<void()> job);

 private:
  void work();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

class Runtime {
 public:
  explicit Runtime(std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One detached task (one asynchronous command call, one request).
  void spawn(std::function<void()> task);
  // A long-lived task on a named thread of its own (listeners, heartbeat, readers).
  void spawn_thread(std::string name, std::function<void()> task);

  // Blocking work on the pool; the future carries the result or the exception.
  template <class F>
  auto spawn_blocking(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    pool_.submit([task] { (*task)(); });
    return fut;
  }

  // Number of tasks and threads still running.
  std::size_t active() const { return active_.load(); }
  // Waits up to `limit` for every task to end (used at shutdown and by tests).
  bool wait_idle(Clock::duration limit);

 private:
  void start(std::string name, std::function<void()> task);
  BlockingPool pool_;
  std::atomic<std::size_t> active_{0};
  std::mutex idle_m_;
  std::condition_variable idle_cv_;
};

// Waits for `fut` up to `limit`; nothing when the limit passes first.
template <class T>
std::optional<T> wait_with_timeout(std::future<T>& fut, Clock::duration limit) {
  if (fut.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return fut.get();
}

// A mutex whose waiters are served strictly in arrival order. lock() blocks the
// calling task's thread (never call it on the main thread).
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept;
    ~Guard() { unlock(); }
    void unlock();
    bool owns_lock() const { return m_ != nullptr; }

   private:
    AsyncMutex* m_ = nullptr;
  };

  Guard lock();
  std::optional<Guard> try_lock();

 private:
  friend class Guard;
  void release();
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace wexel
