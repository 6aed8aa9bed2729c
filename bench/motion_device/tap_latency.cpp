// Latency from the last byte of a tap line written on a pseudo-terminal to the "motion-tap"
// event leaving the shell's emitter, through the real port, reader thread and emitter of
// a headless application. Prints the median and the 99th percentile over 1,000 taps.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "motion_device/pty.h"
#include "motion_device/reader.h"
#include "motion_device/texts.h"
#include "wexel/headless.h"

using namespace orvik_lib;
using Clock = std::chrono::steady_clock;

int main() {
  // Warm-up taps travel the same way as the others but are not recorded, which keeps first-use
  // costs out of the percentiles: 1,050 taps are sent and 1,000 measured.
  constexpr int kWarmUp = 50;
  constexpr int kTaps = 1000;

  const auto home =
      std::filesystem::temp_directory_path() / ("quillan-tap-latency-" + std::to_string(getpid()));
  // Set before the application is made, so that directories looked up from the environment fall
  // inside the throwaway tree.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  const wexel::AppHandle app = wexel::make_headless_app();

  testing::PseudoTerminal pty;
  if (!pty.ok()) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  auto port = platform_serial::SerialPort::open(pty.slave_path(), {});
  if (!port) {
    std::fprintf(stderr, "open failed: %s\n", port.error().c_str());
    return 1;
  }

  // The reader thread stamps each tap as its emit returns, then wakes the writer (which
  // waits without spinning, leaving the cores to the reader).
  std::mutex m;
  std::condition_variable arrived;
  // Shared between the reader thread and the writer, as is emitted_at; both are read and written
  // under m.
  int taps = 0;
  Clock::time_point emitted_at;
  auto inputs = std::make_shared<motion_device::ReaderInputs>(motion_device::ReaderInputs{
      std::move(port).value(), pty.slave_path(), std::make_shared<std::atomic<bool>>(false),
      std::make_shared<std::atomic<bool>>(true)});
  // The thread borrows main's locals by reference, so it has to finish before they go away;
  // closing the master and waiting for the runtime at the end serve that. The inputs are moved out
  // of the shared pointer, so the body can run just once.
  app.runtime().spawn_thread("motion-reader", [app, inputs, &m, &arrived, &taps, &emitted_at] {
    motion_device::run_motion_device_reader(
        std::move(*inputs), [&](std::string_view event, const wexel::OrderedJson& payload) {
          (void)app.emit(event, payload);
          if (event == motion_device::kMotionTapEvent) {
            // Taken before the lock, so waiting for the mutex does not count as latency.
            const auto now = Clock::now();
            {
              std::lock_guard lock(m);
              emitted_at = now;
              ++taps;
            }
            // Notifying after the lock is released spares the woken writer from blocking on it at
            // once.
            arrived.notify_one();
          }
        });
  });

  std::vector<double> micros;
  micros.reserve(kTaps);
  bool failed = false;
  for (int i = 0; i < kWarmUp + kTaps && !failed; ++i) {
    // Each tap gets its own numbers: i = 2 gives TAP,1001000 with detected_us=1001300.
    const std::string line = "TAP," + std::to_string(1000000 + i * 500) +
                             ",detected_us=" + std::to_string(1000300 + i * 500) +
                             ",latency_ms=0.3,source=clap\r\n";
    // Everything but the final newline goes out first. The clock is then read just before the byte
    // that completes the line, so sending the text is not measured.
    failed = !pty.write(std::string_view(line).substr(0, line.size() - 1));
    const auto written = Clock::now();
    failed = failed || !pty.write("\n");
    std::unique_lock lock(m);
    // One tap is in flight at a time. The count in the predicate also covers an event that arrived
    // before the wait began, and a spurious wake-up.
    if (failed || !arrived.wait_for(lock, std::chrono::seconds(2), [&] { return taps == i + 1; })) {
      std::fprintf(stderr, "tap %d never arrived\n", i);
      failed = true;
      break;
    }
    const Clock::time_point emitted = emitted_at;
    lock.unlock();
    if (i >= kWarmUp) {
      micros.push_back(std::chrono::duration<double, std::micro>(emitted - written).count());
    }
  }

  pty.close_master();
  app.runtime().wait_idle(std::chrono::seconds(2));
  std::filesystem::remove_all(home);
  if (failed) return 1;

  std::sort(micros.begin(), micros.end());
  // Needs micros sorted. With 1,000 values, at(0.5) reads index 500 and at(0.99) index 990; the
  // min keeps at(1.0) on the last element.
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
  };
  std::printf(
      "serial tap to motion-tap emitted, %d taps: median %.1f us, p99 %.1f us, max %.1f us\n",
      kTaps, at(0.5), at(0.99), micros.back());
  // A missed target is just printed; the exit code stays 0.
  std::printf("target p99 < 1000 us: %s\n", at(0.99) < 1000.0 ? "met" : "missed");
  return 0;
}
