// Cold start of the training data file through the store plug-in, without a window: a
// data file of one account with 5,000 sessions of 54 trials in its current and backup keys
// (as the store writes it: pretty-printed, two-space indentation), then
//   load   the `plugin:store|load` that opens it,
//   get    one `plugin:store|get` of the current key, up to its reply text,
//   commit two `plugin:store|commit`s of a finished run, as the page saves one: the current
//          value copied to the backup key, the run put first into its sessions, and the
//          save time set (the first commit after the load, and the one after it),
//   save   a `plugin:store|set` of a small key and the `plugin:store|save` that rewrites it.
// Usage: store_open_bench [sessions] [trials] [rounds]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Builds the value stored under an account's key, the same for the same arguments. main() uses it
// twice: at full size for the data file, and with one session to get a run to commit.
Json training_data(int sessions, int trials_per_session) {
  Json trials = Json::array();
  for (int i = 0; i < trials_per_session; ++i) {
    // Spreads the errors over -60 to 59 without random numbers: i = 0, 1, 2, 3 give -60, -23, 14,
    // 51. They all lie within the tolerance of 110, so each trial comes out correct.
    const int error = (i * 37) % 120 - 60;
    // The id's last group is padded to 12 digits, so trial 7 ends in eleven zeros and a 7 and the
    // ids keep one length.
    trials.push_back(
        {{"id", "00000000-0000-4000-8000-" + std::string(12 - std::to_string(i).size(), '0') +
                    std::to_string(i)},
         {"expectedAtMs", 3000 + i * 1111},
         {"tapAtMs", 3000 + i * 1111 + error},
         {"timingErrorMs", error},
         {"correct", std::abs(error) <= 110},
         {"reactionTimeMs", std::abs(error)},
         {"answeredAt", "2024-05-01T08:00:03.000Z"},
         {"inputSource", "screen"}});
  }
  Json participants = Json::array();
  for (int i = 0; i < 20; ++i)
    participants.push_back({{"id", "p" + std::to_string(i)},
                            {"accountId", "bench-staff"},
                            {"name", "学员" + std::to_string(i)},
                            {"gender", "female"},
                            {"notes", ""},
                            {"archived", false},
                            {"createdAt", "2024-01-01T00:00:00.000Z"},
                            {"updatedAt", "2024-01-01T00:00:00.000Z"}});
  Json list = Json::array();
  const char* tasks[] = {"rhythm", "rhythmContinue", "rhythmFruit", "rhythmDrum"};
  // Sessions rotate through the 20 participants and the four tasks: session 21 belongs to p1 and
  // is a rhythmContinue. Each holds its own copy of the trials, so size grows with sessions times
  // trials.
  for (int i = 0; i < sessions; ++i)
    list.push_back({{"id", "s" + std::to_string(i)},
                    {"participantId", "p" + std::to_string(i % 20)},
                    {"task", tasks[i % 4]},
                    {"protocolVersion", "rhythm-v2"},
                    {"startedAt", "2024-05-01T08:00:00.000Z"},
                    {"endedAt", "2024-05-01T08:01:00.000Z"},
                    {"durationSeconds", 60.2},
                    {"configuredDurationSeconds", 60},
                    {"mode", "practice"},
                    {"bpm", 54},
                    {"startLevel", 2},
                    {"recordKind", "participant"},
                    {"appVersion", "0.159.0"},
                    {"timingToleranceMs", 110},
                    {"buttonLatencyMs", 39},
                    {"trials", trials}});
  return {{"participants", participants},
          {"quickExperiences", Json::array()},
          {"sessions", list},
          {"fullAssessments", Json::array()},
          {"fullAssessmentDrafts", Json::array()},
          {"neckProfiles", Json::array()},
          {"neckSessions", Json::array()}};
}

// The caller has to be the window "main" on the application's own origin, because the runtime
// authority grants plug-in commands to that pair and refuses others.
wexel::InvokeRequest request(std::string cmd, Json body) {
  wexel::InvokeRequest r;
  r.cmd = std::move(cmd);
  r.body = std::move(body);
  r.caller = {"main", "wexel://localhost"};
  return r;
}

// Sorts its own copy, leaving the caller's order alone. For an even count it takes the upper
// middle value, so 1, 2, 3, 4 gives 3. The vector must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Failing to register the plug-in or to load the file ends the run at once, since the later calls
// need the store's id. Other failed calls are counted, and the figures are still printed before
// the exit code reports them.
int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int trials = argc > 2 ? std::atoi(argv[2]) : 54;
  // At least one round, so that median() has a value to read; text that is not a number becomes 0
  // and then 1.
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/quillan-store-open-XXXXXX";
  const std::filesystem::path root = mkdtemp(tmpl);
  // Both variables are set before the first application exists, so the store looks for its file
  // under this root.
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("XDG_STATE_HOME", root.c_str(), 1);
  // The last part must equal ctx.config.identifier below, or the store would not find the prepared
  // file.
  const auto dir = root / "com.example.bench";
  std::filesystem::create_directories(dir);
  {
    // The inner block frees both JSON trees before the rounds begin; at full size they hold the
    // data three times over.
    const Json data = training_data(sessions, trials);
    const Json file = {{"primary:bench-staff", data},
                       {"backupPrevious:bench-staff", data},
                       {"lastSavedAt:bench-staff", "2024-06-01T00:00:00.000Z"}};
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read.
    std::ofstream(dir / "lumora-data.json") << file.dump(2);
  }
  const auto size = std::filesystem::file_size(dir / "lumora-data.json");

  std::vector<double> loads, gets, saves, first_commits, next_commits;
  std::size_t reply_size = 0;
  int failures = 0;
  // Generous, so that a much larger data set asked for on the command line can still finish.
  const auto limit = std::chrono::seconds(600);
  // The file is written once, before the rounds, so a later round opens it as the previous round's
  // save left it.
  for (int round = 0; round < rounds; ++round) {
    // A new application each round: the store is opened from its file, as at a cold start.
    wexel::Context ctx;
    ctx.config.identifier = "com.example.bench";
    // The shell's own grants, so the store commands pass the same permission check as in the
    // application.
    ctx.authority = std::move(orvik_lib::config::make_runtime_authority()).value();
    auto app = wexel::make_headless_app(std::move(ctx));
    if (!app.register_plugin(wexel::plugins::store())) return 1;

    // The clock starts once the application and plug-in are ready, so the figure covers the call
    // and not the start-up.
    auto t0 = Clock::now();
    const auto loaded = wexel::call_headless(
        app,
        request("plugin:store|load",
                {{"path", "lumora-data.json"}, {"options", {{"autoSave", true}}}}),
        limit);
    loads.push_back(ms(Clock::now() - t0));
    if (loaded.status != 200) {
      std::fprintf(stderr, "load failed: %.*s\n", static_cast<int>(loaded.body.size()),
                   reinterpret_cast<const char*>(loaded.body.data()));
      return 1;
    }
    // The reply to a load is the number under which the store is open; the calls below pass it
    // back as rid.
    const auto rid = Json::parse(loaded.body.begin(), loaded.body.end()).get<std::uint32_t>();

    t0 = Clock::now();
    const auto got = wexel::call_headless(
        app, request("plugin:store|get", {{"rid", rid}, {"key", "primary:bench-staff"}}), limit);
    // Stops when the reply's bytes are here; parsing them is not included.
    gets.push_back(ms(Clock::now() - t0));
    reply_size = got.body.size();
    if (got.status != 200) ++failures;

    // The first pass fills first_commits and the second next_commits, which keeps the commit
    // straight after the load apart from the one that follows it.
    for (auto* commits : {&first_commits, &next_commits}) {
      // Built before the clock starts, so making the run is not charged to the commit.
      const Json run = training_data(1, trials)["sessions"][0];
      t0 = Clock::now();
      const auto committed = wexel::call_headless(
          app,
          request(
              "plugin:store|commit",
              {{"rid", rid},
               {"copy",
                Json::array({Json::array({"primary:bench-staff", "backupPrevious:bench-staff"})})},
               {"prepend",
                Json::array(
                    {{{"key", "primary:bench-staff"}, {"list", "sessions"}, {"value", run}}})},
               {"set", {{"lastSavedAt:bench-staff", "2024-06-03T00:00:00.000Z"}}}}),
          limit);
      commits->push_back(ms(Clock::now() - t0));
      if (committed.status != 200) ++failures;
      // Lets background work settle outside the measured time, so that it does not run into the
      // next commit or the save.
      app.runtime().wait_idle(std::chrono::seconds(60));
    }
    // One clock covers the set and the save, and a failure of either or both adds one to the
    // count.
    t0 = Clock::now();
    const auto set =
        wexel::call_headless(app,
                             request("plugin:store|set", {{"rid", rid},
                                                          {"key", "lastSavedAt:bench-staff"},
                                                          {"value", "2024-06-02T00:00:00.000Z"}}),
                             limit);
    const auto saved =
        wexel::call_headless(app, request("plugin:store|save", {{"rid", rid}}), limit);
    saves.push_back(ms(Clock::now() - t0));
    if (set.status != 200 || saved.status != 200) ++failures;
    // The next round reads the same file, so pending work should end before this application is
    // dropped.
    app.runtime().wait_idle(std::chrono::seconds(60));
  }
  // The size was taken before the first round and leaves out the runs committed since.
  std::printf("data file %.1f MB (%d sessions of %d trials, current and backup), median of %d:\n",
              static_cast<double>(size) / 1e6, sessions, trials, rounds);
  std::printf(
      "  load %.0f ms, get of the current key %.0f ms (reply %.1f MB), set + save %.0f ms\n",
      median(loads), median(gets), static_cast<double>(reply_size) / 1e6, median(saves));
  std::printf("  commit of a finished run %.0f ms (the first after the load), %.0f ms (the next)\n",
              median(first_commits), median(next_commits));
  std::filesystem::remove_all(root);
  if (failures) std::fprintf(stderr, "%d calls failed\n", failures);
  return failures ? 1 : 0;
}
