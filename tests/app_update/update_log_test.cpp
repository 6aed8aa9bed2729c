/*
 * Checks the updater's log from three sides: what is written, what happens when nothing can be
 * written, and where an application's log lives. The first two tests hand the folder straight to
 * append_update_log_in, while the last goes through append_update_log with a headless app. Each
 * captures standard error, because every message is echoed there as well as being appended to
 * update.log.
 */
#include "app_update/update_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "temp_dir.h"
#include "wexel/headless.h"

namespace orvik_lib::app_update {
namespace {

using testing::read_file;
using testing::TempDir;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(UpdateLog, AppendsTimeStampedLinesAndCreatesTheFolder) {
  TempDir tmp;
  const auto dir = tmp / "state/com.example/logs";
  // File modes depend on the process umask, so it is pinned for the checks below: 0666 without 022
  // is 0644, and 0777 without 022 is 0755. It is restored once the log is written.
  const mode_t old_mask = ::umask(022);
  // The two clock readings bracket both appends, so the stamp can be checked without a fake clock.
  const auto before = now_seconds();
  ::testing::internal::CaptureStderr();
  append_update_log_in(dir, "检查失败：one");
  append_update_log_in(dir, "two\nlines");
  const auto err = ::testing::internal::GetCapturedStderr();
  const auto after = now_seconds();
  ::umask(old_mask);

  EXPECT_EQ(err, "自动更新：检查失败：one\n自动更新：two\nlines\n");
  const auto text = read_file(dir / "update.log");
  // "<seconds> <message>\n" twice; the second message spans two lines unchanged.
  const auto space = text.find(' ');
  const auto seconds = std::stoll(text.substr(0, space));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  const auto first_end = text.find('\n');
  EXPECT_EQ(text.substr(space + 1, first_end - space - 1), "检查失败：one");
  EXPECT_TRUE(text.ends_with(" two\nlines\n")) << text;
  // One newline ends the first entry, one sits inside the second message and one ends it, so a
  // further line from anywhere would show here.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  struct stat st {};
  ASSERT_EQ(::stat((dir / "update.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(UpdateLog, UnusableFoldersOnlyReachStandardError) {
  TempDir tmp;
  testing::write_file(tmp / "file", "x");
  const wexel::Result<std::filesystem::path> dirs[] = {
      wexel::err("no home directory"),  // not resolvable
      tmp / "file",                     // a file where the folder should be
      tmp / "file/logs",                // cannot be created
  };
  for (const auto& dir : dirs) {
    ::testing::internal::CaptureStderr();
    append_update_log_in(dir, "message");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "自动更新：message\n");
  }
  // The failed attempts must leave the file that blocks the folder untouched.
  EXPECT_EQ(read_file(tmp / "file"), "x");
}

TEST(UpdateLog, WritesIntoTheApplicationsLogFolder) {
  TempDir tmp;
  ::setenv("XDG_STATE_HOME", tmp.path().c_str(), 1);
  wexel::Context ctx;
  ctx.config.identifier = "com.lumora.tempodeck.online";
  auto app = wexel::make_headless_app(std::move(ctx));
  ::testing::internal::CaptureStderr();
  append_update_log(app, "已安装 1.0.0，重新启动");
  (void)::testing::internal::GetCapturedStderr();
  const auto text = read_file(tmp / "com.lumora.tempodeck.online/logs/update.log");
  EXPECT_TRUE(text.ends_with(" 已安装 1.0.0，重新启动\n")) << text;
}

}  // namespace
}  // namespace orvik_lib::app_update
