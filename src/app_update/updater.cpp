/*
 * Finds a newer release and puts its package in place of an executable. `UpdaterBuilder` collects
 * the settings and builds an `Updater`, whose `check` asks the endpoints in turn and returns a
 * descriptor holding the package's URL, signature and public key. `download_and_install` takes
 * that descriptor, streams the package into a locked `PackageFile` beside the target, verifies it
 * and only then renames it over the target. Until that rename, every early return lets the
 * `PackageFile` destructor delete the download. `running_executable` yields a path only while it
 * still names the running program's file.
 */
#include "app_update/updater.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app_update/http_client.h"
#include "app_update/manifest.h"
#include "app_update/minisign.h"
#include "app_update/texts.h"
#include "wexel/temp_files.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string errno_text() { return std::strerror(errno); }

// A bare name such as "app" has no parent path; "." stands in, so that the folder can still be
// opened and searched.
std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Downloads beside the target are named ".<target name>.update-XXXXXX".
std::string download_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}
// Must equal the number of X characters in the pattern `create` uses, because the clean-up is
// given this length along with the prefix.
constexpr std::size_t kDownloadSuffixLength = 6;

// The download's file beside the target; removed unless it was renamed over the target.
// It is held under an exclusive lock while this install writes it, which tells a
// concurrent clean-up that it is no leftover.
class PackageFile {
 public:
  static wexel::Result<PackageFile> create(const std::filesystem::path& target) {
    const auto dir = folder_of(target);
    for (;;) {
      std::string pattern = (dir / (download_prefix(target) + "XXXXXX")).string();
      // mkostemp writes the chosen name back into `pattern`, which from here on is the file's real
      // path.
      const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0)
        return wexel::err(wexel::format_text(texts::kTempFileFailed, {dir.string(), errno_text()}));
      // Another install's clean-up may have taken the file before it was locked: then
      // it is gone from the folder, and a fresh one is made.
      if (::flock(fd, LOCK_EX) == 0 && wexel::same_file(fd, pattern))
        return PackageFile(fd, pattern);
      ::close(fd);
    }
  }
  // Leaves the source with no descriptor and an empty path, so its destructor neither closes nor
  // deletes the file that now belongs to the new object.
  PackageFile(PackageFile&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), path_(std::exchange(o.path_, {})) {}
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  int fd() const { return fd_; }

  // Loops because one write call may take only part of the data; an interrupted call is repeated.
  wexel::Status write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return wexel::err(wexel::format_text(texts::kWriteFailed, {errno_text()}));
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Gives the file the target's permission bits and renames it over the target.
  wexel::Status replace(const std::filesystem::path& target) {
    // Reads errno when called, so it has to be called straight after the step that failed.
    auto fault = [&] {
      return wexel::err(wexel::format_text(texts::kReplaceFailed, {target.string(), errno_text()}));
    };
    struct stat st {};
    // Keeps only the permission bits: a regular file's st_mode of 0100755 gives 0755, which is
    // also the value used when there is no target yet.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    // mkostemp creates the file as 0600, so without the chmod the new program could not be run.
    // The sync comes before the rename so that a crash cannot leave the target's name on unwritten
    // data.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return fault();
    // Renamed while still locked, so no clean-up can take it on the way.
    if (::rename(path_.c_str(), target.c_str()) != 0) return fault();
    // The temporary name no longer exists, so the destructor must not unlink it.
    path_.clear();
    ::close(std::exchange(fd_, -1));
    const auto dir = folder_of(target);
    // Syncing the folder makes the rename itself durable. Its failure is ignored because the new
    // file is already in place.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    return {};
  }

 private:
  PackageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace

std::string platform_key() { return std::string(kTarget) + "-" + std::string(kArch); }

std::string configured_pubkey(const wexel::AppConfig& config) {
  auto it = config.plugins.find("updater");
  if (it == config.plugins.end() || !it->second.is_object()) return {};
  auto key = it->second.find("pubkey");
  if (key == it->second.end() || !key->is_string()) return {};
  return std::string(trim_unicode_whitespace(key->get_ref<const std::string&>()));
}

wexel::Status UpdaterBuilder::endpoints(std::vector<UpdateEndpoint> endpoints) {
  // One refused endpoint rejects the whole list and leaves the earlier `endpoints_` unchanged.
  for (const auto& e : endpoints)
    if (e.scheme != "https") return wexel::err(std::string(texts::kInsecureEndpoint));
  endpoints_ = std::move(endpoints);
  return {};
}

wexel::Result<Updater> UpdaterBuilder::build() const {
  if (endpoints_.empty()) return wexel::err(std::string(texts::kNoEndpoints));
  Updater updater;
  updater.pubkey_ = pubkey_;
  updater.current_version_ = current_version_;
  updater.endpoints_ = endpoints_;
  updater.timeout_ = timeout_;
  return updater;
}

// A failed request, a bad manifest or a missing package for this platform moves on to the next
// endpoint. Status 204 or a version that is not newer is a final answer, and later endpoints are
// not asked.
wexel::Result<std::optional<UpdateDescriptor>> Updater::check() const {
  const auto current = wexel::parse_semver(current_version_);
  if (!current) return wexel::err(wexel::format_text(texts::kRunningVersion, {current_version_}));
  // Only the last endpoint's failure is reported; this first value remains if the list is empty.
  std::string last_error = std::string(texts::kNoEndpoints);
  for (const auto& endpoint : endpoints_) {
    const auto url = fill_endpoint(endpoint.url, kTarget, kArch, current_version_);
    std::string body;
    HttpBodySink sink;
    const auto too_large = [] {
      return wexel::err(
          wexel::format_text(texts::kManifestTooLarge, {std::to_string(kMaxManifestBytes)}));
    };
    sink.on_head = [&](const HttpHead& head) -> wexel::Status {
      if (head.status != 204 && !is_success(head.status))
        return wexel::err(std::string(texts::kReleaseFetchFailed));
      if (head.content_length && *head.content_length > kMaxManifestBytes) return too_large();
      return {};
    };
    sink.on_piece = [&](std::span<const std::uint8_t> piece) -> wexel::Status {
      // Subtracting avoids an overflowing sum, and `body` never exceeds the limit. With 1048000 of
      // 1048576 bytes held, a piece of 576 fits and one of 577 is refused. The check is needed
      // besides the one on the header, which may be absent.
      if (piece.size() > kMaxManifestBytes - body.size()) return too_large();
      body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
      return {};
    };
    auto head = http_get(url, {"application/json", timeout_, {}}, sink);
    if (!head) {
      last_error = std::move(head).error();
      continue;
    }
    if (head->status == 204) return std::optional<UpdateDescriptor>();

    auto manifest = parse_release_manifest(body);
    if (!manifest) {
      last_error = std::move(manifest).error();
      continue;
    }
    if (wexel::compare_semver(manifest->version, *current) <= 0)
      return std::optional<UpdateDescriptor>();
    auto package = platform_package(*manifest, platform_key());
    if (!package) {
      last_error = std::move(package).error();
      continue;
    }
    UpdateDescriptor update;
    update.version = manifest->version.to_string();
    update.current_version = current_version_;
    update.notes = manifest->notes;
    update.pub_date = manifest->pub_date;
    update.download_url = std::move(package->url);
    update.signature = std::move(package->signature);
    // The key comes from the builder, not from the manifest, so a server cannot supply the key its
    // own package is checked with.
    update.pubkey = pubkey_;
    return std::optional<UpdateDescriptor>(std::move(update));
  }
  return wexel::err(std::move(last_error));
}

wexel::Status download_and_install(const UpdateDescriptor& update, const InstallOptions& options,
                                   const ChunkCallback& on_chunk, const FinishCallback& on_finish) {
  auto scheme_end = update.download_url.find("://");
  std::string scheme = update.download_url.substr(0, scheme_end);
  // Lower-cased so that "HTTPS" is accepted too. Without "://" the whole text was copied, and the
  // npos test below refuses it.
  for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (scheme_end == std::string::npos || scheme != "https")
    return wexel::err(wexel::format_text(texts::kPackageNotHttps, {update.download_url}));

  remove_leftover_downloads(options.target);
  auto file = PackageFile::create(options.target);
  if (!file) return wexel::err(std::move(file).error());

  std::optional<std::uint64_t> total;
  HttpBodySink sink;
  sink.on_head = [&](const HttpHead& head) -> wexel::Status {
    if (!is_success(head.status))
      return wexel::err(
          wexel::format_text(texts::kDownloadStatus, {status_text(head.status, head.reason)}));
    total = head.content_length;
    return {};
  };
  sink.on_piece = [&](std::span<const std::uint8_t> piece) -> wexel::Status {
    // Written before it is reported, so progress counts only bytes that reached the file.
    if (auto s = file->write(piece); !s) return s;
    if (on_chunk) on_chunk(piece.size(), total);
    return {};
  };
  if (auto head = http_get(update.download_url,
                           {"application/octet-stream", {}, options.stall_limit}, sink);
      !head)
    return wexel::err(std::move(head).error());
  // Signals the end of the download, not of the install: verification and replacement can still
  // fail after it.
  if (on_finish) on_finish();

  auto key = minisign::decode_public_key(update.pubkey);
  if (!key) return wexel::err(std::move(key).error());
  auto signature = minisign::decode_signature(update.signature);
  if (!signature) return wexel::err(std::move(signature).error());
  // Verifies through the descriptor the download was written to, so the file checked is the one
  // `replace` renames.
  if (auto s = minisign::verify_file(*key, *signature, file->fd()); !s) return s;
  return file->replace(options.target);
}

void remove_leftover_downloads(const std::filesystem::path& target) {
  wexel::remove_leftover_files(folder_of(target), download_prefix(target), kDownloadSuffixLength);
}

wexel::Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return wexel::err(wexel::format_text(texts::kNoExecutable, {ec.message()}));
  std::string text = path.string();
  // After the file was replaced the link reads "<path> (deleted)".
  if (constexpr std::string_view suffix = " (deleted)"; text.ends_with(suffix))
    text.resize(text.size() - suffix.size());
  // Only the very file this program was started from is replaced: a file that took its place
  // since (a newer install, a new build) is another program, and stays as it is.
  struct stat running {
  }, on_disk{};
  // This stat reaches the running file even after its path was removed, while the one below sees
  // whatever now has that path. Device and inode together tell whether they are the same file.
  if (::stat("/proc/self/exe", &running) != 0)
    return wexel::err(wexel::format_text(texts::kNoExecutable, {errno_text()}));
  if (::stat(text.c_str(), &on_disk) != 0 || on_disk.st_dev != running.st_dev ||
      on_disk.st_ino != running.st_ino)
    return wexel::err(wexel::format_text(texts::kNotStartedFrom, {text}));
  return std::filesystem::path(text);
}

}  // namespace orvik_lib::app_update
