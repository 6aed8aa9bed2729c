// Matching and decoding one typical call: select_bluetooth_motion_devices with two ids.
#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "bluetooth_motion/state.h"
#include "lib/command_args.h"
#include "lib/command_table.h"

namespace {

using orvik_lib::StateType;

// Supplies the state objects that decode_args may ask for through DecodeEnv. BM_MatchAndDecode
// registers BluetoothMotionState alone, so a benchmark of a command with another state parameter
// needs a branch here and a matching manage() call.
std::shared_ptr<void> resolve(const wexel::StateRegistry& states, StateType type) {
  if (type == StateType::BluetoothMotion) {
    return states.try_get<orvik_lib::bluetooth_motion::BluetoothMotionState>();
  }
  return nullptr;
}

// Fills the channel slot of DecodeEnv with a callback that ends in an error, so the setup suits
// commands without a channel argument.
wexel::Result<wexel::Channel> no_channel(wexel::AppHandle, std::string_view) {
  return wexel::err("no channels here");
}

// Must name an entry of the command table, because BM_MatchAndDecode indexes kCommandSpecs with
// the result of the match.
const std::string kName = "select_bluetooth_motion_devices";

void BM_MatchName(benchmark::State& st) {
  const auto before = bench::alloc_stats().count;
  for (auto _ : st) {
    std::string_view name = kName;
    // Makes the compiler treat the view as changed, so the match cannot be worked out ahead of the
    // loop.
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(orvik_lib::match_command(name));
  }
  const auto allocs = bench::alloc_stats().count - before;
  st.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  if (allocs != 0) st.SkipWithError("the name match allocated");
}
BENCHMARK(BM_MatchName);

void BM_MatchAndDecode(benchmark::State& st) {
  wexel::StateRegistry states;
  states.manage(std::make_shared<orvik_lib::bluetooth_motion::BluetoothMotionState>());
  const wexel::Payload payload = wexel::Json::parse(
      R"({"deviceIds":["00000000-0000-0000-0000-c1a2b3c4d5e6",
                       "00000000-0000-0000-0000-f1e2d3c4b5a6"]})");
  const orvik_lib::DecodeEnv env{states, &resolve, &no_channel, wexel::AppHandle()};
  // Read after the registry, payload and environment are built, so their allocations stay out of
  // the figure.
  const auto before = bench::alloc_stats().count;
  for (auto _ : st) {
    std::string_view name = kName;
    benchmark::DoNotOptimize(name);
    const auto index = orvik_lib::match_command(name);
    const auto& spec = orvik_lib::kCommandSpecs[*index];
    auto args = orvik_lib::decode_args(spec.args.specs(), spec.name, payload, env);
    if (!args) st.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(args);
  }
  st.counters["allocs_per_call"] = benchmark::Counter(
      static_cast<double>(bench::alloc_stats().count - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MatchAndDecode);

}  // namespace

BENCHMARK_MAIN();
