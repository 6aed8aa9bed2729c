// Decompression speed of the compiled-in asset table: get() of its largest script.
#include <benchmark/benchmark.h>

#include <string>

#include "assets/embedded_assets.h"
#include "assets/table_builder.h"

namespace {

using orvik_lib::assets::make_embedded_asset_provider;

// Times two paths through the embedded asset table: fetching its largest script and looking up a
// path it lacks. The script is chosen at run time by fetching each script once and comparing the
// lengths, so the benchmark follows the table as its contents change. That search runs before the
// timing loop, and its result also supplies the label and the byte count for throughput.
struct Largest {
  std::string path;
  std::size_t size = 0;
};

Largest largest_script(const wexel::Assets& assets) {
  Largest best;
  for (const auto& [path, stored] : assets.list()) {
    if (!orvik_lib::assets::is_script_path(path)) continue;
    const auto bytes = assets.get(path);
    // Compares the length get() returns. On a tie the earlier script stays, and an empty script
    // never wins, so size 0 tells the caller that nothing was found.
    if (bytes && bytes->size() > best.size) best = {std::string(path), bytes->size()};
  }
  return best;
}

void BM_GetLargestScript(benchmark::State& state) {
  const auto assets = make_embedded_asset_provider();
  const Largest script = largest_script(*assets);
  if (script.size == 0) {
    state.SkipWithError("no script in the table");
    return;
  }
  state.SetLabel(script.path + " (" + std::to_string(script.size) + " bytes)");
  for (auto _ : state) {
    auto bytes = assets->get(script.path);
    benchmark::DoNotOptimize(bytes);
  }
  // Throughput counts decompressed output bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(script.size));
}
BENCHMARK(BM_GetLargestScript)->Unit(benchmark::kMicrosecond);

void BM_LookupMiss(benchmark::State& state) {
  const auto& record = orvik_lib::assets::compiled_in_assets();
  for (auto _ : state) {
    // Searches the record's file table directly, so neither the provider nor decompression is part
    // of the cost.
    benchmark::DoNotOptimize(record.files.find("/assets/not-in-the-table-0000.js"));
  }
}
BENCHMARK(BM_LookupMiss);

}  // namespace

BENCHMARK_MAIN();
