/*
 * Checks the JSON messages that tell the page how an install proceeds, and the texts for a find
 * and for a finished install. The reporter is fed piece sizes as a download would feed it and
 * hands each message to a callback, which collects the serialized text.
 */
#include "app_update/install_progress.h"

#include <gtest/gtest.h>

#include "app_update/commands.h"

namespace orvik_lib::app_update {
namespace {

// Plays one download: the pieces in order with the same announced length, then the end only if
// finish is set. Without it the body counts as broken off.
std::vector<std::string> report(const std::vector<std::size_t>& pieces,
                                std::optional<std::uint64_t> length, bool finish) {
  std::vector<std::string> sent;
  InstallProgressReporter reporter([&](const UpdateInstallProgress& m) {
    sent.push_back(serialize_update_install_progress(m));
  });
  for (auto n : pieces) reporter.on_chunk(n, length);
  if (finish) reporter.on_finish();
  return sent;
}

// "downloaded" is a running total: pieces of 10, 20 and 5 report 10, 30 and 35. "started" goes out
// with the first piece, so a body without pieces has none.
TEST(InstallProgress, StartedOnceThenOneProgressPerPieceThenFinished) {
  EXPECT_EQ(report({10, 20, 5}, 35, true),
            (std::vector<std::string>{
                R"({"event":"started","contentLength":35})",
                R"({"event":"progress","downloaded":10,"contentLength":35})",
                R"({"event":"progress","downloaded":30,"contentLength":35})",
                R"({"event":"progress","downloaded":35,"contentLength":35})",
                R"({"event":"finished"})",
            }));
  // No announced length; a body broken off after the pieces gets no "finished".
  EXPECT_EQ(report({4, 4}, std::nullopt, false),
            (std::vector<std::string>{
                R"({"event":"started","contentLength":null})",
                R"({"event":"progress","downloaded":4,"contentLength":null})",
                R"({"event":"progress","downloaded":8,"contentLength":null})",
            }));
  // An empty body: only "finished".
  EXPECT_EQ(report({}, 0, true), (std::vector<std::string>{R"({"event":"finished"})"}));
  // Counts past 32 bits.
  EXPECT_EQ(report({std::size_t{5'000'000'000}}, 5'000'000'000, false).back(),
            R"({"event":"progress","downloaded":5000000000,"contentLength":5000000000})");
}

// Missing notes are sent as null, so the key is present either way.
TEST(InstallProgress, CheckResultAndInstalledMessage) {
  UpdateDescriptor update;
  update.version = "1.0.0";
  update.current_version = "0.159.0";
  EXPECT_EQ(update_check_result(update).dump(),
            R"({"version":"1.0.0","currentVersion":"0.159.0","notes":null})");
  update.notes = "新功能";
  EXPECT_EQ(update_check_result(update).dump(),
            R"({"version":"1.0.0","currentVersion":"0.159.0","notes":"新功能"})");
  EXPECT_EQ(format_installed_message("1.0.0"), "已安装 1.0.0，重新启动");
}

}  // namespace
}  // namespace orvik_lib::app_update
