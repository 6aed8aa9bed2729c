/*
 * Runs work on threads and lets callers cancel it, wait for it or take turns. Each Runtime task
 * gets a detached thread, counted in active_ until it ends, while blocking jobs queue for a fixed
 * set of workers. Copies of a cancel token share one locked state, and the mutex hands out
 * numbered tickets.
 */
#include "wexel/runtime.h"

#include <pthread.h>

#include "wexel/text.h"

namespace wexel {

struct CancelToken::Shared {
  std::mutex m;
  std::condition_variable cv;
  bool cancelled = false;
  std::vector<std::function<void()>> callbacks;
};

CancelToken::CancelToken() : s_(std::make_shared<Shared>()) {}

void CancelToken::cancel() const {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(s_->m);
    if (s_->cancelled) return;
    s_->cancelled = true;
    // Taken out under the lock but run after it, so a callback may call this token again without
    // deadlock.
    callbacks.swap(s_->callbacks);
  }
  s_->cv.notify_all();
  for (auto& fn : callbacks) fn();
}

bool CancelToken::cancelled() const {
  std::lock_guard lock(s_->m);
  return s_->cancelled;
}

bool CancelToken::sleep_for(Clock::duration d) const {
  std::unique_lock lock(s_->m);
  // The wait gives the flag's value at its end, so a spurious wake-up does not cut the sleep
  // short.
  return !s_->cv.wait_for(lock, d, [&] { return s_->cancelled; });
}

void CancelToken::on_cancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(s_->m);
    // Test and push happen under the lock that cancel() takes: fn either joins the list before the
    // swap or runs below, on the calling thread.
    if (!s_->cancelled) {
      s_->callbacks.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void sleep_for(Clock::duration d) { std::this_thread::sleep_for(d); }

BlockingPool::BlockingPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { work(); });
    pthread_setname_np(threads_.back().native_handle(), "wexel-blocking");
  }
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void BlockingPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void BlockingPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // An empty queue here means stopping_ is set; jobs still queued at shutdown run first, and
      // the destructor waits for them.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      log_error("blocking job", e.what());
    } catch (...) {
      log_error("blocking job", "unknown exception");
    }
  }
}

Runtime::Runtime(std::size_t blocking_threads) : pool_(blocking_threads) {}

Runtime::~Runtime() { wait_idle(std::chrono::seconds(2)); }

void Runtime::spawn(std::function<void()> task) { start("wexel-task", std::move(task)); }

void Runtime::spawn_thread(std::string name, std::function<void()> task) {
  start(std::move(name), std::move(task));
}

void Runtime::start(std::string name, std::function<void()> task) {
  // Counted before the thread exists, so a wait_idle() right after spawn() already sees the task.
  active_.fetch_add(1);
  std::thread t([this, name, task = std::move(task)]() mutable {
    // A task has no caller to throw to: what escapes it is logged, and the program goes on.
    try {
      task();
    } catch (const std::exception& e) {
      log_error("runtime task " + name, e.what());
    } catch (...) {
      log_error("runtime task " + name, "unknown exception");
    }
    {
      // A waiter needs this lock to return from wait_idle(), so it cannot go on to destroy
      // idle_cv_ before notify_all() is done.
      std::lock_guard lock(idle_m_);
      active_.fetch_sub(1);
      idle_cv_.notify_all();
    }
    // `this` is not touched past this point: dropping the task may drop the last
    // handle to the application, and with it this runtime.
    task = nullptr;
  });
  // Linux refuses thread names longer than 15 characters; the log lines use the full name, copied
  // into the lambda above.
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(t.native_handle(), name.c_str());
  t.detach();
}

bool Runtime::wait_idle(Clock::duration limit) {
  std::unique_lock lock(idle_m_);
  return idle_cv_.wait_for(lock, limit, [&] { return active_.load() == 0; });
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& o) noexcept {
  if (this != &o) {
    unlock();
    m_ = std::exchange(o.m_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  if (m_) std::exchange(m_, nullptr)->release();
}

AsyncMutex::Guard AsyncMutex::lock() {
  std::unique_lock lock(m_);
  const std::uint64_t ticket = next_ticket_++;
  // With both counters at 0, the first caller draws 0 and enters; the second draws 1 and waits
  // until release() raises serving_ to 1.
  cv_.wait(lock, [&] { return serving_ == ticket; });
  return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(m_);
  // Equal counters mean that there is neither a holder nor a waiter, so nobody is overtaken.
  if (serving_ != next_ticket_) return std::nullopt;
  ++next_ticket_;
  return Guard(this);
}

void AsyncMutex::release() {
  {
    std::lock_guard lock(m_);
    ++serving_;
  }
  // Just one waiter holds the next ticket, so all are woken to find it.
  cv_.notify_all();
}

}  // namespace wexel
