// Reading back 200 stored neck-training sessions of 10,000 samples each: time, peak heap
// and the reply's size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "alloc_counter.h"
#include "neck_sessions/commands.h"

namespace {

namespace fs = std::filesystem;
using wexel::Json;

constexpr int kAccounts = 10;
constexpr int kSessionsPerAccount = 20;
constexpr int kSamplesPerSession = 10'000;

// Writes 10 x 20 sessions through the real save function, 2,000,000 samples in all, and removes
// the directory again when destroyed.
struct Store {
  Store() {
    char tmpl[] = "/tmp/neck-read-bench-XXXXXX";
    root = ::mkdtemp(tmpl);
    // The fixed seed repeats the same angles from run to run, which keeps file and reply sizes
    // comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-90.0, 90.0);
    for (int a = 0; a < kAccounts; ++a) {
      const std::string account = "account-" + std::to_string(a);
      accounts.push_back(account);
      for (int s = 0; s < kSessionsPerAccount; ++s) {
        Json samples = Json::array();
        for (int i = 0; i < kSamplesPerSession; ++i) {
          samples.push_back({{"t", 1'700'000'000'000 + i * 10},
                             {"pitch", angle(rng)},
                             {"roll", angle(rng)},
                             {"yaw", angle(rng)}});
        }
        auto saved = orvik_lib::neck_sessions::save_neck_raw_session(
            orvik_lib::neck_sessions::DataDir(root), account, "session-" + std::to_string(s),
            samples);
        if (!saved) std::abort();
      }
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) bytes_on_disk += e.file_size();
    }
  }
  ~Store() { fs::remove_all(root); }

  fs::path root;
  std::vector<std::string> accounts;
  std::uintmax_t bytes_on_disk = 0;
};

void BM_ReadNeckRawSessions(benchmark::State& st) {
  // Static, so the files are written once, before the timed loop, however often the library calls
  // this function.
  static Store store;
  const orvik_lib::neck_sessions::DataDir dir(store.root);
  std::size_t peak = 0;
  std::size_t reply_bytes = 0;
  for (auto _ : st) {
    // The peak restarts before the base is read; their difference is what this one read added. A
    // base of 5 MiB and a peak of 45 MiB count as 40.
    bench::reset_peak();
    const auto base = bench::alloc_stats().live_bytes;
    auto reply = orvik_lib::neck_sessions::read_neck_raw_sessions(dir, store.accounts);
    if (!reply) st.SkipWithError(reply.error().c_str());
    peak = std::max(peak, bench::alloc_stats().peak_bytes - base);
    // Serialising the reply serves just to learn its size. It happens after the peak was taken and
    // with the timer stopped, so it affects neither figure.
    st.PauseTiming();
    reply_bytes = reply ? reply->dump().size() : 0;
    st.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  st.counters["files_MiB"] = static_cast<double>(store.bytes_on_disk) / (1 << 20);
  st.counters["reply_MiB"] = static_cast<double>(reply_bytes) / (1 << 20);
  st.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1 << 20);
  // Linux reports ru_maxrss in KiB, hence the single division. It is the high-water mark of the
  // whole process, so building the store counts towards it.
  st.counters["max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_ReadNeckRawSessions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
