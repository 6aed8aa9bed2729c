// Store `set` + `save` of a 2 MB value through the shell, as the page sends them, with a
// GLib main loop on this thread standing in for the window's: a 1 ms timer measures how
// long the loop is held up while the calls are answered and the file is written.
//
// Figures per value shape: time until the save's answer, time the main thread spends in
// the two calls (including reading the request's JSON, as the window does), and the
// longest gap between two timer ticks while the save is in flight.
#include <glib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/authority.h"
#include "wexel/core.h"
#include "wexel/headless.h"
#include "wexel/plugins.h"

namespace {

using Clock = std::chrono::steady_clock;
using wexel::Json;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// About 2 MB of JSON: one long text, or many small session-like records.
std::string value_text(bool records) {
  if (!records) return Json(std::string(2 * 1024 * 1024, 'x')).dump();
  Json list = Json::array();
  std::size_t size = 0;
  for (int i = 0; size < 2 * 1024 * 1024; ++i) {
    Json trial = {{"expectedAtMs", 1000.5 * i}, {"tapAtMs", 1003.25 * i},  {"timingErrorMs", -12.5},
                  {"correct", i % 3 != 0},      {"inputSource", "motion"}, {"index", i}};
    size += trial.dump().size() + 1;
    list.push_back(std::move(trial));
  }
  return list.dump();
}

struct Run {
  wexel::AppHandle app;
  std::uint32_t rid = 0;
  std::string set_body;
  int iterations = 0, wanted = 0;
  bool in_flight = false;
  std::atomic<bool> answered{false};
  std::atomic<int> failures{0};
  Clock::time_point started, last_tick;
  Clock::duration main_busy{}, longest_gap{}, parse_time{};
  std::vector<double> totals, busy, gaps, parses;
  GMainLoop* loop = nullptr;
  std::atomic<Clock::rep> answered_at{0};
};

wexel::InvokeRequest request(std::string cmd, Json body) {
  wexel::InvokeRequest r;
  r.cmd = std::move(cmd);
  r.body = std::move(body);
  r.caller = {"main", "wexel://localhost"};
  return r;
}

gboolean tick(gpointer data) {
  auto* run = static_cast<Run*>(data);
  const auto now = Clock::now();
  if (run->in_flight) run->longest_gap = std::max(run->longest_gap, now - run->last_tick);
  run->last_tick = now;
  return G_SOURCE_CONTINUE;
}

gboolean step(gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (!run->in_flight) {
    if (run->iterations == run->wanted) {
      g_main_loop_quit(run->loop);
      return G_SOURCE_REMOVE;
    }
    run->answered = false;
    run->in_flight = true;
    run->longest_gap = {};
    run->started = Clock::now();
    // The window reads the request's JSON on the main thread, then hands it to the shell.
    Json body = Json::parse(run->set_body);
    body["rid"] = run->rid;
    run->parse_time = Clock::now() - run->started;
    auto core = run->app.core();
    core->handle_ipc(request("plugin:store|set", std::move(body)),
                     std::make_shared<wexel::Responder>([run](wexel::IpcReply r) {
                       if (r.status != 200) ++run->failures;
                     }));
    core->handle_ipc(request("plugin:store|save", {{"rid", run->rid}}),
                     std::make_shared<wexel::Responder>([run](wexel::IpcReply r) {
                       if (r.status != 200) ++run->failures;
                       run->answered_at = Clock::now().time_since_epoch().count();
                       run->answered = true;
                     }));
    run->main_busy = Clock::now() - run->started;
    return G_SOURCE_CONTINUE;
  }
  if (run->answered) {
    const auto done = Clock::time_point(Clock::duration(run->answered_at.load()));
    run->totals.push_back(ms(done - run->started));
    run->busy.push_back(ms(run->main_busy));
    run->gaps.push_back(ms(run->longest_gap));
    run->parses.push_back(ms(run->parse_time));
    run->in_flight = false;
    ++run->iterations;
  }
  return G_SOURCE_CONTINUE;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char tmpl[] = "/tmp/quillan-store-bench-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("XDG_STATE_HOME", root.c_str(), 1);

  wexel::Context ctx;
  ctx.config.identifier = "com.example.bench";
  ctx.authority = std::move(orvik_lib::config::make_runtime_authority()).value();
  auto app = wexel::make_headless_app(std::move(ctx));
  if (!app.register_plugin(wexel::plugins::store())) return 1;

  std::printf("%-8s %10s %10s %10s %10s %10s %12s %12s\n", "value", "total med", "total max",
              "read med", "main med", "main max", "stall med", "stall max");
  int failures = 0;
  for (bool records : {false, true}) {
    Run run;
    run.app = app;
    run.wanted = iterations;
    run.set_body = R"({"key":"big","value":)" + value_text(records) + "}";
    const auto loaded = wexel::call_headless(
        app, request("plugin:store|load", {{"path", records ? "records.json" : "text.json"}}));
    run.rid = Json::parse(loaded.body.begin(), loaded.body.end()).get<std::uint32_t>();
    run.loop = g_main_loop_new(nullptr, FALSE);
    run.last_tick = Clock::now();
    const guint t = g_timeout_add(1, tick, &run);
    const guint s = g_timeout_add(5, step, &run);
    g_main_loop_run(run.loop);
    g_source_remove(t);
    (void)s;
    g_main_loop_unref(run.loop);
    std::printf("%-8s %8.2fms %8.2fms %8.2fms %8.2fms %8.2fms %10.2fms %10.2fms   (%zu bytes)\n",
                records ? "records" : "text", median(run.totals), worst(run.totals),
                median(run.parses), median(run.busy), worst(run.busy), median(run.gaps),
                worst(run.gaps), run.set_body.size());
    failures += run.failures;
  }
  app.runtime().wait_idle(std::chrono::seconds(10));
  std::filesystem::remove_all(root);
  if (failures) std::fprintf(stderr, "%d calls failed\n", failures);
  return failures ? 1 : 0;
}
