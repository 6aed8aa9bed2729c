// Installing a 100 MiB update: how much the process grows while it downloads, verifies and
// replaces the executable (target: under 16 MiB), and how fast signatures verify.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app_update/commands.h"
#include "app_update/http_client.h"
#include "app_update/minisign.h"
#include "app_update/tools/signer.h"
#include "peers/https/https_peer.h"

namespace {

using namespace orvik_lib::app_update;

// Two benchmarks share one Workspace, built on first use: a temporary directory holding a
// generated 100 MiB package and a signature over it for each of two minisign algorithms. The
// install benchmark serves the package from a local HTTPS peer, runs the update check and the
// install against a dummy target file, and compares the process's memory figures before and after.
// The verify benchmark checks the signatures on the package file directly. Both fetch the
// workspace before their timing loops, so generating and signing stay out of the times.
constexpr std::size_t kPackageBytes = 100u << 20;

struct Workspace {
  std::filesystem::path dir;
  std::filesystem::path package;
  signing::KeyPair keys = signing::generate_key_pair();
  std::string prehashed, legacy;  // signature texts

  Workspace() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillan-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of pattern.
    dir = ::mkdtemp(pattern.data());
    package = dir / "package.bin";
    std::ofstream out(package, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < kPackageBytes / block.size(); ++i) {
      // One byte in 64 is set and the rest stay zero. Adding the block number i (0 to 99) makes
      // the blocks differ: block 3 starts with 3 and has 67 at offset 64.
      for (std::size_t j = 0; j < block.size(); j += 64) block[j] = static_cast<char>(i + j);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // The stream is closed before signing so that its buffered tail is on disk when sign_file
    // opens the path.
    out.close();
    prehashed = *signing::sign_file(keys, package, "bench", minisign::Algorithm::Prehashed);
    legacy = *signing::sign_file(keys, package, "bench", minisign::Algorithm::Legacy);
  }
  ~Workspace() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// Finds the line that starts with field and parses the number after it; stol skips the padding and
// stops at the unit. The field must include its colon, as in "VmRSS:", and -1 means there is no
// such line.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size() + 1));
  return -1;
}

void BM_InstallPeakMemory(benchmark::State& state) {
  auto& w = workspace();
  std::string error;
  auto peer = quillan::test::HttpsPeer::start(&error);
  if (!peer) {
    state.SkipWithError(error.c_str());
    return;
  }
  ::setenv(kCaFileSetting, peer->ca_file().c_str(), 1);
  // A hard link lets the peer serve the package without a second 100 MiB copy. It requires the
  // workspace and the peer's root to be on the same filesystem.
  std::filesystem::create_hard_link(w.package, peer->root() / "package.bin");
  const auto sig_text = w.prehashed;
  const auto sig_b64 = minisign::to_base64(
      {reinterpret_cast<const std::uint8_t*>(sig_text.data()), sig_text.size()});
  peer->write_file(
      "manifest.json",
      nlohmann::json{{"version", "9.0.0"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", peer->base_url() + "/package.bin"}, {"signature", sig_b64}}}}}}
          .dump());
  // The update path spells out the name, platform and version 0.159.0, so it has to stay in step
  // with the arguments of check_for_update below. The manifest offers 9.0.0, which is higher.
  peer->set_routes(
      {{"/api/software/updates/quillan/linux/x86_64/0.159.0", {{"file", "manifest.json"}}},
       {"/package.bin", {{"file", "package.bin"}}}});
  wexel::AppConfig config;
  config.plugins["updater"] = {{"pubkey", signing::public_key_base64(w.keys.public_part())}};
  const auto target = w.dir / "quillan";

  long growth_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The previous iteration replaced the target, so each one starts again from a small old file.
    std::ofstream(target) << "old";
    PendingUpdate pending;
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak count
    // Read after the peak was restarted, so that the later VmHWM covers this iteration and not an
    // earlier one.
    const long rss_before = status_kib("VmRSS:");
    state.ResumeTiming();

    auto found = check_for_update(config, "0.159.0", pending, peer->base_url(), "quillan", 30000,
                                  [](std::string_view) {});
    InstallHooks hooks;
    hooks.send = [](const wexel::OrderedJson&) -> wexel::Status { return {}; };
    hooks.log = [](std::string_view) {};
    // Points the install at the dummy file instead of the running benchmark, and the restart hook
    // below just reports success so the process lives on to be measured.
    hooks.target = [&]() -> wexel::Result<std::filesystem::path> { return target; };
    hooks.restart = []() -> wexel::Status { return {}; };
    auto installed = install_update(pending, hooks);
    if (!found.ok() || !installed.ok()) {
      state.SkipWithError(found.ok() ? installed.error().c_str() : found.error().c_str());
      break;
    }
    // Keeps the worst iteration, not the mean. The value is in KiB, so 8192 is reported as 8 MiB.
    growth_kib = std::max(growth_kib, status_kib("VmHWM:") - rss_before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
  state.counters["peak_growth_MiB"] = static_cast<double>(growth_kib) / 1024.0;
  ::unsetenv(kCaFileSetting);
}
BENCHMARK(BM_InstallPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyFile(benchmark::State& state) {
  auto& w = workspace();
  const bool legacy = state.range(0) == 1;
  auto sig = *minisign::parse_signature(legacy ? w.legacy : w.prehashed);
  const auto key = w.keys.public_part();
  const int fd = ::open(w.package.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    // The same descriptor is passed each time, so verify_file must not depend on the file offset
    // the previous pass left.
    auto status = minisign::verify_file(key, sig, fd);
    if (!status.ok()) state.SkipWithError(status.error().c_str());
  }
  ::close(fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
  state.SetLabel(legacy ? "legacy (Ed)" : "prehashed (ED)");
}
BENCHMARK(BM_VerifyFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
