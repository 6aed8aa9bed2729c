/*
 * Installs packages from a test server into a temporary folder that holds a copy of an old fixture
 * executable. offer publishes package and manifest and runs a check, which fills pending_; install
 * then uses up that find through hooks that record messages, log lines and restarts. The tests
 * compare these records with the bytes of the target and the contents of its folder, since a
 * failed install must leave both as they were. Two tests start the fixture program itself, which
 * performs the whole update in its own process, and the last goes through the page commands.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app_update/texts.h"
#include "app_update/updater.h"
#include "peers/https/process.h"
#include "temp_dir.h"
#include "update_server.h"
#include "wexel/headless.h"

namespace orvik_lib::app_update {
namespace {

using minisign::Algorithm;
using testing::read_file;
using testing::TempDir;
using testing::UpdateServerTest;

// An install into a copy of the old fixture executable, with the hooks recording.
class UpdateInstall : public UpdateServerTest {
 protected:
  void SetUp() override {
    UpdateServerTest::SetUp();
    // A copy is installed over, so the built fixture stays intact for the other tests.
    std::filesystem::copy_file(QUILLAN_FIXTURE_OLD, target());
    std::filesystem::permissions(target(), std::filesystem::perms(0755));
    old_bytes_ = read_file(target());
    new_bytes_ = read_file(QUILLAN_FIXTURE_NEW);
    // Were both builds equal, comparing the target's bytes could not tell a replaced file from an
    // untouched one.
    ASSERT_NE(old_bytes_, new_bytes_);
  }

  std::filesystem::path target() const { return dir_ / "quillan"; }

  // Serves version 2.0.0 whose package is `package`, signed as `signature_base64`.
  void offer(const std::string& package, const std::string& signature_base64,
             nlohmann::json package_route = {}) {
    // The caller passes only what differs from a plain answer, such as a status or a mode; the
    // file name is added here.
    peer().write_file("package.bin", package);
    package_route["file"] = "package.bin";
    route("/package.bin", package_route);
    serve_manifest("quillan", "2.0.0", "/package.bin", signature_base64);
    // The install takes address, signature and key from what this check leaves in pending_, so the
    // manifest must be published before it.
    ASSERT_TRUE(check(pending_, "quillan").ok());
  }

  // Runs one install on pending_ with fresh hooks. The records are not cleared here, so a test
  // with several installs clears them itself.
  wexel::Result<wexel::OrderedJson> install(
      std::chrono::seconds stall_limit = std::chrono::seconds(30)) {
    InstallHooks hooks;
    hooks.send = [this](const wexel::OrderedJson& m) -> wexel::Status {
      // Recorded before the failure is returned, so a test with a dropped channel still sees what
      // was sent.
      messages_.push_back(m.dump());
      if (channel_dropped_) return wexel::err("the page dropped the channel");
      return {};
    };
    hooks.log = [this](std::string_view m) { log_.emplace_back(m); };
    hooks.target = [this]() -> wexel::Result<std::filesystem::path> {
      return target_override_.value_or(target());
    };
    // Runs the target and keeps its output where the application would replace its own process. As
    // this happens inside the install, the output shows which build was in place when the restart
    // was asked for.
    hooks.restart = [this]() -> wexel::Status {
      ++restarts_;
      restarted_output_ = quillan::test::run_program({target().string()}).out;
      if (restart_error_) return wexel::err(*restart_error_);
      return {};
    };
    hooks.stall_limit = stall_limit;
    return install_update(pending_, hooks);
  }

  // The folder holds the target only: no download was left behind.
  std::vector<std::string> folder() const {
    // The listing includes names that start with a dot, so a forgotten download would show up. Its
    // order is unspecified; a test that expects several names sorts them.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  // Filled by offer and emptied by install, whether that succeeds or fails.
  PendingUpdate pending_;
  std::string old_bytes_, new_bytes_;
  std::vector<std::string> messages_;
  bool channel_dropped_ = false;
  // Replaces the path that the install is told to update; without it that is target().
  std::optional<std::filesystem::path> target_override_;
  // When set, the restart hook fails with this text after it has run the target.
  std::optional<std::string> restart_error_;
  int restarts_ = 0;
  std::string restarted_output_;
};

// The exact first message for a package of n bytes with an announced length.
std::string started(std::size_t n) {
  return R"({"event":"started","contentLength":)" + std::to_string(n) + "}";
}
constexpr const char* kFinished = R"({"event":"finished"})";

// Both signature algorithms must lead to the same result, from the messages to the file's mode.
TEST_F(UpdateInstall, SignedPackageReplacesTheExecutableAndRestartsIt) {
  for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
    SCOPED_TRACE(algorithm == Algorithm::Prehashed ? "prehashed" : "legacy");
    // The first round left the new build in place, so the old one is put back; otherwise the
    // second round could pass without replacing anything.
    std::filesystem::copy_file(QUILLAN_FIXTURE_OLD, target(),
                               std::filesystem::copy_options::overwrite_existing);
    messages_.clear();
    log_.clear();
    restarts_ = 0;
    offer(new_bytes_, signature_of(new_bytes_, algorithm));

    auto reply = install();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(restarted_output_, "new build\n");
    EXPECT_EQ(read_file(target()), new_bytes_);
    struct stat st {};
    ASSERT_EQ(::stat(target().c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits. Without the execute bits the new
    // build could not be started.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(folder(), std::vector<std::string>{"quillan"});
    EXPECT_EQ(log_, std::vector<std::string>{"已安装 2.0.0，重新启动"});
    EXPECT_FALSE(pending_.update.has_value());

    // started, progress with a growing count up to the whole package, finished.
    ASSERT_GE(messages_.size(), 3u);
    EXPECT_EQ(messages_.front(), started(new_bytes_.size()));
    EXPECT_EQ(messages_.back(), kFinished);
    std::uint64_t last = 0;
    // Skips the first and the last message, which were compared above. At least three messages are
    // asserted, so the loop sees at least one progress report.
    for (std::size_t i = 1; i + 1 < messages_.size(); ++i) {
      auto m = nlohmann::ordered_json::parse(messages_[i]);
      EXPECT_EQ(m["event"], "progress");
      EXPECT_EQ(m["contentLength"], new_bytes_.size());
      EXPECT_GT(m["downloaded"].get<std::uint64_t>(), last);
      last = m["downloaded"];
    }
    // The last count equals the package size, so no piece went unreported.
    EXPECT_EQ(last, new_bytes_.size());
    EXPECT_EQ(peer().requests().back(), "/package.bin application/octet-stream");
  }
}

TEST_F(UpdateInstall, PackagesThatDoNotVerifyChangeNothing) {
  auto tampered = new_bytes_;
  // Flips one bit in the middle. The length stays right, so only the signature can give the change
  // away.
  tampered[tampered.size() / 2] ^= 0x20;
  // A second key pair with its own key id: the error then names both ids and does not speak of a
  // mismatch.
  const auto other_keys = signing::generate_key_pair();
  struct Case {
    const char* name;
    std::string package, signature, error;
  };
  const Case cases[] = {
      {"tampered package", tampered, signature_of(new_bytes_, Algorithm::Prehashed),
       std::string(texts::kSignatureMismatch)},
      {"tampered legacy package", tampered, signature_of(new_bytes_, Algorithm::Legacy),
       std::string(texts::kSignatureMismatch)},
      {"another key", new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed, other_keys),
       "the package was signed with another key (key id " +
           minisign::key_id_hex(other_keys.key_id) + ", expected " +
           minisign::key_id_hex(keys().key_id) + ")"},
      {"unreadable signature", new_bytes_, "bm90IGEgc2lnbmF0dXJl",
       "the package signature cannot be read: expected 4 lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    log_.clear();
    offer(c.package, c.signature);
    auto reply = install();
    ASSERT_FALSE(reply.ok());
    // The page gets the cause behind a prefix with the version, and the log holds the same text as
    // its only line.
    EXPECT_EQ(reply.error(), "安装 2.0.0 失败：" + c.error);
    EXPECT_EQ(log_, std::vector<std::string>{reply.error()});
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(read_file(target()), old_bytes_);
    EXPECT_EQ(folder(), std::vector<std::string>{"quillan"});
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), kFinished);  // the whole body came before the check
  }
}

// Partial downloads left by an install that crashed or was killed are removed before the
// next download, whether that install succeeds or not; a download that another running
// install holds, and files that only look alike, stay.
TEST_F(UpdateInstall, LeftoverDownloadsAreRemovedBeforeANewDownload) {
  for (const bool verifies : {false, true}) {
    SCOPED_TRACE(verifies ? "verified install" : "failed install");
    // A leftover is a dot, the target's name, ".update-" and exactly six characters. The names to
    // keep miss this by one part each: seven characters, five characters, another program's name,
    // no leading dot.
    const std::vector<std::string> leftovers = {".quillan.update-a1B2c3", ".quillan.update-XXXXXX"};
    const std::vector<std::string> kept = {".quillan.update-1234567", ".quillan.update-12345",
                                           ".other.update-a1B2c3", "quillan.update-a1B2c3"};
    for (const auto& name : leftovers) testing::write_file(dir_ / name, std::string(5000, 'p'));
    for (const auto& name : kept) testing::write_file(dir_ / name, "k");
    // Another install's download in progress: held under its lock.
    const auto held = dir_ / ".quillan.update-H0ld3r";
    testing::write_file(held, "partial");
    // flock belongs to the open file description, so an attempt through another open of the file
    // is refused even within this process. The descriptor stays open until the install has
    // returned, as closing it gives up the lock.
    const int held_fd = ::open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held_fd, 0);
    ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);

    std::filesystem::copy_file(QUILLAN_FIXTURE_OLD, target(),
                               std::filesystem::copy_options::overwrite_existing);
    // A signature over the old bytes is well formed but does not fit the new package, so that
    // round fails only after the download.
    offer(new_bytes_, verifies ? signature_of(new_bytes_, Algorithm::Prehashed)
                               : signature_of(old_bytes_, Algorithm::Prehashed));
    auto reply = install();
    ::close(held_fd);
    EXPECT_EQ(reply.ok(), verifies);
    auto names = folder();
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    expected.push_back("quillan");
    expected.push_back(held.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Removed so that the next round starts with the target alone.
    std::filesystem::remove(held);
    for (const auto& name : kept) std::filesystem::remove(dir_ / name);
  }
}

TEST_F(UpdateInstall, BrokenDownloadsChangeNothing) {
  const auto signature = signature_of(new_bytes_, Algorithm::Prehashed);
  struct Case {
    const char* name;
    nlohmann::json route;
    // Only the start is compared, because the details of a broken connection may follow it.
    std::string error_start;
    // Whether the page hears anything: an error status is refused before a body is reported, while
    // a truncated or stalled body has already caused "started".
    bool any_message;
  };
  const Case cases[] = {
      {"not found",
       {{"status", 404}},
       "`Download request failed with status: 404 Not Found`",
       false},
      {"server error",
       {{"status", 503}},
       "`Download request failed with status: 503 Service Unavailable`",
       false},
      {"truncated", {{"mode", "truncate"}}, "the update request failed: ", true},
      {"stalled", {{"mode", "stall"}}, "the download made no progress for 1 seconds", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    log_.clear();
    offer(new_bytes_, signature, c.route);
    // One second instead of the usual 30 keeps the stalled case short, and it is the number in the
    // expected error.
    auto reply = install(std::chrono::seconds(1));
    ASSERT_FALSE(reply.ok());
    EXPECT_TRUE(reply.error().starts_with("安装 2.0.0 失败：" + c.error_start)) << reply.error();
    EXPECT_EQ(log_, std::vector<std::string>{reply.error()});
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(read_file(target()), old_bytes_);
    EXPECT_EQ(folder(), std::vector<std::string>{"quillan"});
    EXPECT_EQ(!messages_.empty(), c.any_message);
    if (!messages_.empty()) {
      EXPECT_EQ(messages_.front(), started(new_bytes_.size()));
      // "finished" would tell the page that the whole body had arrived.
      EXPECT_NE(messages_.back(), kFinished);
    }
  }
}

// With an empty slot the install returns its error without a message or a log line.
TEST_F(UpdateInstall, WithoutAPendingUpdateNothingHappens) {
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), texts::kNoPendingUpdate);

  // A failed install empties the slot as well.
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed), {{"status", 404}});
  // The 404 uses up the find although nothing was installed, so a new check is needed before
  // another attempt.
  EXPECT_FALSE(install().ok());
  log_.clear();
  reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), texts::kNoPendingUpdate);
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(log_.empty());
}

// Progress is for display only: neither an unknown length nor a channel that refuses the messages
// may stop the install.
TEST_F(UpdateInstall, UnknownLengthAndADroppedChannelStillInstall) {
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed), {{"mode", "nolength"}});
  channel_dropped_ = true;
  auto reply = install();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(restarts_, 1);
  EXPECT_EQ(read_file(target()), new_bytes_);
  EXPECT_EQ(messages_.front(), R"({"event":"started","contentLength":null})");
  for (const auto& m : messages_) {
    // "finished" carries no length, so it is left out of the comparison.
    if (m != kFinished) {
      EXPECT_NE(m.find(R"("contentLength":null)"), std::string::npos) << m;
    }
  }
}

TEST_F(UpdateInstall, PiecesAreReportedAsTheyArrive) {
  // Plain text will do as a package, since the signature decides what is installed and not the
  // content.
  const std::string package = "0123456789abcdefghijABCDEFGHIJvwxyz";  // 35 bytes
  // The server sends 10, 20 and 5 bytes separately, so the running totals must be 10, 30 and 35.
  offer(package, signature_of(package, Algorithm::Prehashed),
        {{"mode", "pieces"}, {"pieces", {10, 20, 5}}});
  ASSERT_TRUE(install().ok());
  EXPECT_EQ(messages_, (std::vector<std::string>{
                           started(35),
                           R"({"event":"progress","downloaded":10,"contentLength":35})",
                           R"({"event":"progress","downloaded":30,"contentLength":35})",
                           R"({"event":"progress","downloaded":35,"contentLength":35})",
                           kFinished,
                       }));
  EXPECT_EQ(read_file(target()), package);
}

// The file is replaced before the restart, so a failed restart is reported as an error although
// the new build is already in place. The log then has two lines, the installed message and the
// failure.
TEST_F(UpdateInstall, FailedRestartAnswersAnErrorAfterTheReplacement) {
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed));
  restart_error_ = "restart failed: Permission denied";
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "安装 2.0.0 失败：restart failed: Permission denied");
  EXPECT_EQ(log_, (std::vector<std::string>{"已安装 2.0.0，重新启动", reply.error()}));
  EXPECT_EQ(read_file(target()), new_bytes_);
}

TEST_F(UpdateInstall, FolderWithoutRoomForTheDownloadFailsBeforeDownloading) {
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed));
  // The folder "gone" does not exist. The download is created beside the target, so this already
  // fails before the package is asked for.
  target_override_ = dir_ / "gone/quillan";
  auto reply = install();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "安装 2.0.0 失败：cannot create the update file in " +
                               (dir_ / "gone").string() + ": No such file or directory");
  EXPECT_EQ(log_, std::vector<std::string>{reply.error()});
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(restarts_, 0);
  // The last request is still the one for the manifest, which shows that no download was begun.
  EXPECT_TRUE(
      peer().requests().back().starts_with(testing::UpdateServerTest::manifest_path("quillan")));
}

// Calls the download step directly with a descriptor made by hand, so the error comes without the
// prefix that install_update adds. The address is refused before anything is fetched.
TEST_F(UpdateInstall, PlainHttpPackageAddressIsRefused) {
  UpdateDescriptor update;
  update.version = "2.0.0";
  update.download_url = "http://127.0.0.1:1/package.bin";
  int chunks = 0;
  auto status =
      download_and_install(update, {target(), std::chrono::seconds(30)},
                           [&](std::size_t, std::optional<std::uint64_t>) { ++chunks; }, {});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the package address must use `https`: http://127.0.0.1:1/package.bin");
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(folder(), std::vector<std::string>{"quillan"});
}

// The update replaces the file that the running program was started from, and nothing else: an
// installed copy updates itself and leaves a build in a checkout alone, and the other way round.
TEST_F(UpdateInstall, EachCopyUpdatesOnlyTheFileItWasStartedFrom) {
  const auto installed = dir_ / "home/.local/bin/quillan";
  const auto checkout = dir_ / "checkout/build/quillan";
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed));
  // The started program makes its own check, so it needs the key as an argument; the find in
  // pending_ is not used here.
  const std::string pubkey = config().plugins["updater"]["pubkey"];
  for (const auto& [started, other] : {std::pair{installed, checkout}, {checkout, installed}}) {
    SCOPED_TRACE(started.string());
    // Both copies are set back to the old build, as the round before has updated one of them.
    for (const auto& copy : {installed, checkout}) {
      std::filesystem::create_directories(copy.parent_path());
      std::filesystem::copy_file(QUILLAN_FIXTURE_OLD, copy,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const auto run = quillan::test::run_program({started.string(), peer().base_url(), pubkey});
    // The first line comes from the started program. It installs the update and runs its own path
    // again without arguments; the new build then prints the second line and ends.
    EXPECT_EQ(run.out, "old build\nnew build\n");
    // Compared as a condition so that a failure prints this short text and not two executables.
    EXPECT_TRUE(read_file(started) == new_bytes_) << "the copy started was not updated";
    EXPECT_TRUE(read_file(other) == old_bytes_) << "the other copy was changed";
  }
}

// A program whose file was replaced while it ran (an install of a newer build, a new build in
// the checkout) does not replace the file that took its place.
TEST_F(UpdateInstall, AFileThatReplacedTheRunningProgramStaysAsItIs) {
  offer(new_bytes_, signature_of(new_bytes_, Algorithm::Prehashed));
  const std::string pubkey = config().plugins["updater"]["pubkey"];
  // A folder of its own for the two signal files, so they do not appear in the listing of the
  // target's folder.
  TempDir handshake;
  quillan::test::ProgramRun run;
  // run_program returns only when the program has ended, so it runs on a thread while the test
  // swaps the file. run may be read only after the join.
  std::thread program([&] {
    run = quillan::test::run_program(
        {target().string(), peer().base_url(), pubkey, handshake.path().string()});
  });
  // Waits at most 3000 times 10 ms, about 30 seconds, for the program to finish its check.
  for (int i = 0; i < 3000 && !std::filesystem::exists(handshake / "ready"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Another build takes the program's place the way an install does: renamed over it.
  const auto successor = dir_ / ".successor";
  std::filesystem::copy_file(QUILLAN_FIXTURE_OLD, successor);
  // The rename puts a different file at the path, while the running program keeps the one it was
  // started from. Both have the same bytes, so the refusal has to rest on which file it is and not
  // on its content.
  std::filesystem::rename(successor, target());
  std::ofstream(handshake / "go").put('\n');
  program.join();

  EXPECT_EQ(run.out, "old build\ninstall failed: 安装 2.0.0 失败：" + target().string() +
                         " is no longer the program that runs (it was replaced or moved after "
                         "the start): start it again, then update\n");
  EXPECT_TRUE(read_file(target()) == old_bytes_) << "the successor was replaced";
  EXPECT_EQ(folder(), std::vector<std::string>{"quillan"});
}

// The page commands themselves, on a headless application: the log goes to update.log in the
// application's log folder and progress to the page's channel.
TEST_F(UpdateInstall, PageCommandsLogToTheLogFolderAndReportOnTheChannel) {
  TempDir state;
  ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  wexel::Context ctx;
  ctx.config = config();
  ctx.package_info.version = *wexel::parse_semver(testing::kRunningVersion);
  auto app = wexel::make_headless_app(std::move(ctx));
  auto pending = std::make_shared<PendingUpdate>();
  // Channel id 7 is the one whose recorded messages are read at the end.
  auto channel = wexel::Channel::parse(app, "__CHANNEL__:7");
  ASSERT_TRUE(channel.ok());

  // No check has run on this slot yet, so the install is refused.
  EXPECT_EQ(app_update_install(app, *pending, *channel).error(), texts::kNoPendingUpdate);

  peer().write_file("package.bin", new_bytes_);
  route("/package.bin", {{"status", 404}});
  serve_manifest("quillan", "2.0.0", "/package.bin",
                 signature_of(new_bytes_, Algorithm::Prehashed));
  ::testing::internal::CaptureStderr();
  // The blanks and the trailing slash around the server address are cleaned off before it is used.
  // The install that follows takes its find from the same slot.
  auto found = app_update_check(app, *pending, "  " + peer().base_url() + "/ ", "quillan", 5000);
  auto reply = app_update_install(app, *pending, *channel);
  const auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ((*found)["currentVersion"], "0.159.0");
  ASSERT_FALSE(reply.ok());
  const std::string failure =
      "安装 2.0.0 失败：`Download request failed with status: 404 Not Found`";
  EXPECT_EQ(reply.error(), failure);
  // The capture spans the check as well, so this single line also shows that the successful check
  // logged nothing.
  EXPECT_EQ(err, "自动更新：" + failure + "\n");
  EXPECT_TRUE(read_file(state / "com.lumora.tempodeck.online/logs/update.log")
                  .ends_with(" " + failure + "\n"));
  // The 404 ends the install before any piece arrives, so the page's channel stays silent and the
  // page learns of the failure from the reply.
  EXPECT_TRUE(wexel::recorded_channel_messages(app, 7).empty());
}

}  // namespace
}  // namespace orvik_lib::app_update
