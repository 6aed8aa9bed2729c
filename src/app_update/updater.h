// The self-updater: checks the update server for a newer version and downloads, verifies
// and installs the package. On this platform the package is the new executable, which
// replaces the running one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_update/endpoint.h"
#include "app_update/pending_update.h"
#include "wexel/config.h"
#include "wexel/result.h"

namespace orvik_lib::app_update {

// What the endpoint's placeholders and the manifest's platform key are filled with.
inline constexpr std::string_view kTarget = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
inline constexpr std::string_view kArch = "i686";
#else
inline constexpr std::string_view kArch = "unknown";
#endif
std::string platform_key();  // "linux-x86_64"

// The updater's public key (base64 of the key text) from the configuration's "updater"
// settings; empty when there is none.
std::string configured_pubkey(const wexel::AppConfig& config);

// A manifest body above this size is refused before it is read whole.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

class Updater {
 public:
  // One of: a failure, no update, an update newer than the running version.
  wexel::Result<std::optional<UpdateDescriptor>> check() const;

 private:
  friend class UpdaterBuilder;
  std::string pubkey_;
  std::string current_version_;
  std::vector<UpdateEndpoint> endpoints_;
  std::chrono::milliseconds timeout_{0};
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(std::string pubkey, std::string current_version)
      : pubkey_(std::move(pubkey)), current_version_(std::move(current_version)) {}
  // Refuses endpoints whose scheme is not https.
  wexel::Status endpoints(std::vector<UpdateEndpoint> endpoints);
  // Limits the manifest request only.
  void timeout(std::chrono::milliseconds limit) { timeout_ = limit; }
  wexel::Result<Updater> build() const;

 private:
  std::string pubkey_;
  std::string current_version_;
  std::vector<UpdateEndpoint> endpoints_;
  std::chrono::milliseconds timeout_{0};
};

struct InstallOptions {
  std::filesystem::path target;          // the executable to replace
  std::chrono::seconds stall_limit{30};  // download without progress this long fails
};

using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using FinishCallback = std::function<void()>;

// Downloads the package next to the target as it arrives, checks its signature against the
// update's public key and, only when it verifies, renames it over the target. Partial
// downloads that an earlier install left beside the target (a crash, a killed process) are
// removed first; one that another running install still writes is left alone. Apart from
// that, nothing on disk changes when any step fails.
wexel::Status download_and_install(const UpdateDescriptor& update, const InstallOptions& options,
                                   const ChunkCallback& on_chunk, const FinishCallback& on_finish);

// Removes the partial downloads beside `target` that no running install holds.
void remove_leftover_downloads(const std::filesystem::path& target);

// The file the running program was started from (/proc/self/exe), as long as it is still that
// file: an error once another file took its place or it was removed.
wexel::Result<std::filesystem::path> running_executable();

}  // namespace orvik_lib::app_update
