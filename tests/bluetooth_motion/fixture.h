// A headless application, a fake central with one adapter, and the sensor state.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bluetooth_motion/fake_central.h"
#include "bluetooth_motion/state.h"
#include "bluetooth_motion/texts.h"
#include "wexel/headless.h"

namespace fake_ble {

using namespace std::chrono_literals;

// The payloads of the events of this name that the headless application recorded.
inline std::vector<wexel::OrderedJson> events_named(const wexel::AppHandle& app,
                                                    std::string_view name) {
  std::vector<wexel::OrderedJson> out;
  for (const auto& e : wexel::recorded_events(app)) {
    if (e.event == name) out.push_back(e.payload);
  }
  return out;
}

// Waits up to `limit` until at least `count` events of this name were recorded.
inline std::vector<wexel::OrderedJson> wait_events_named(const wexel::AppHandle& app,
                                                         std::string_view name, std::size_t count,
                                                         wexel::Clock::duration limit) {
  const auto deadline = wexel::Clock::now() + limit;
  for (;;) {
    auto found = events_named(app, name);
    if (found.size() >= count || wexel::Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(2ms);
  }
}

class BleFixture : public ::testing::Test {
 public:
  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>(world);
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>(world);
  wexel::AppHandle app = wexel::make_headless_app();
  BluetoothMotionState state;
  BleSetup setup{backend, test_timings()};

  BleFixture() { backend->adapters.push_back(adapter); }

  ~BleFixture() override {
    // End the heartbeat and every listener, then wait for the runtime to go idle.
    {
      auto locked = state.registry->lock();
      if (locked->session_stop) locked->session_stop->store(true);
      for (auto& [id, link] : locked->sensors) {
        if (link.stop) link.stop->store(true);
      }
    }
    for (auto& p : adapter->peripheral_list) p->end_streams();
    world->release();
    EXPECT_TRUE(app.runtime().wait_idle(10s));
  }

  std::shared_ptr<FakePeripheral> add_sensor(const std::string& label, std::uint8_t n,
                                             const std::string& name) {
    auto p = make_sensor(world, label, n, name);
    std::lock_guard lock(adapter->m);
    adapter->peripheral_list.push_back(p);
    return p;
  }

  static std::string id_of(std::uint8_t n) { return sensor_uuid(n).to_string(); }

  std::vector<wexel::OrderedJson> events(std::string_view name) const {
    return events_named(app, name);
  }

  // Waits until at least `count` events of this name were emitted.
  std::vector<wexel::OrderedJson> wait_events(std::string_view name, std::size_t count,
                                              wexel::Clock::duration limit = 3s) const {
    return wait_events_named(app, name, count, limit);
  }

  template <class Pred>
  bool eventually(Pred pred, wexel::Clock::duration limit = 3s) {
    const auto deadline = wexel::Clock::now() + limit;
    while (!pred()) {
      if (wexel::Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  std::size_t link_count() { return state.registry->lock()->sensors.size(); }
  std::vector<std::string> selected_ids() { return state.registry->lock()->selected_ids; }
};

}  // namespace fake_ble
