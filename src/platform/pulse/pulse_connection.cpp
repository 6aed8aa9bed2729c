/*
 * Opens a PulseAudio context on its own loop thread and turns its state callbacks into flags that
 * other threads wait for with a time limit. The callback sets ready_ or failed_ under wait_lock_
 * and notifies wait_cv_; the waits sleep on that same pair. The loop lock may be held while
 * wait_lock_ is taken, so a waiter must not hold the loop lock, or the callback it waits for could
 * not run.
 */
#include "platform/pulse/pulse_connection.h"

namespace orvik_lib::platform_pulse {

namespace {
constexpr const char* kClientName = "Quillan";
}

wexel::Result<std::shared_ptr<Connection>> Connection::open(milliseconds limit) {
  auto c = start();
  if (!c) return c;
  if (!(*c)->wait_ready(limit)) return wexel::err((*c)->error_text());
  return c;
}

wexel::Result<std::shared_ptr<Connection>> Connection::start() {
  auto c = std::make_shared<Connection>();
  c->loop_ = pa_threaded_mainloop_new();
  if (c->loop_ == nullptr) return wexel::err(pa_strerror(PA_ERR_INTERNAL));
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), kClientName);
  if (c->context_ == nullptr) return wexel::err(pa_strerror(PA_ERR_INTERNAL));
  // The callback gets a bare pointer, so it does not keep the object alive; the destructor has to
  // clear it.
  pa_context_set_state_callback(c->context_, &Connection::on_state, c.get());
  if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return wexel::err(pa_strerror(pa_context_errno(c->context_)));
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return wexel::err(pa_strerror(PA_ERR_INTERNAL));
  // Until this is set no loop thread runs, so an early return leaves the destructor nothing to
  // lock or stop.
  c->started_ = true;
  return c;
}

bool Connection::wait_ready(milliseconds limit) {
  wait(ready_, limit);
  return usable();
}

std::string Connection::error_text() const {
  LoopLock lock(loop_);
  const int code = pa_context_errno(context_);
  // A connection still in progress has no error code, so PA_OK here is reported as a time-out.
  return pa_strerror(code == PA_OK ? PA_ERR_TIMEOUT : code);
}

Connection::~Connection() {
  if (loop_ == nullptr) return;
  if (context_ != nullptr) {
    if (started_) pa_threaded_mainloop_lock(loop_);
    // Disconnecting changes the context's state, which would otherwise call on_state during
    // destruction.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    if (started_) pa_threaded_mainloop_unlock(loop_);
  }
  // Stopping joins the loop thread, so the loop lock must be released first or both would
  // deadlock.
  if (started_) pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

bool Connection::usable() const {
  std::lock_guard lock(wait_lock_);
  return ready_ && !failed_;
}

bool Connection::failed() const {
  std::lock_guard lock(wait_lock_);
  return failed_;
}

std::string Connection::last_error() const {
  LoopLock lock(loop_);
  return pa_strerror(pa_context_errno(context_));
}

void Connection::finish(bool& flag) {
  {
    std::lock_guard lock(wait_lock_);
    flag = true;
  }
  wait_cv_.notify_all();
}

void Connection::wake() {
  { std::lock_guard lock(wait_lock_); }
  wait_cv_.notify_all();
}

void Connection::wait(const bool& flag, milliseconds limit) {
  std::unique_lock lock(wait_lock_);
  wait_cv_.wait_for(lock, limit, [&] { return flag || failed_; });
}

void Connection::wait(const bool& flag, const bool& other, milliseconds limit) {
  std::unique_lock lock(wait_lock_);
  wait_cv_.wait_for(lock, limit, [&] { return flag || other || failed_; });
}

bool Connection::is_set(const bool& flag) {
  std::lock_guard lock(wait_lock_);
  return flag;
}

void Connection::on_state(pa_context* context, void* self) {
  auto* c = static_cast<Connection*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      c->finish(c->ready_);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      c->finish(c->failed_);
      break;
    default:
      break;
  }
}

}  // namespace orvik_lib::platform_pulse
