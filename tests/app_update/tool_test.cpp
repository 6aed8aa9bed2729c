// The publisher's key tool, run as a program: keys it makes and packages it signs are what
// the updater accepts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app_update/minisign.h"
#include "peers/https/process.h"
#include "temp_dir.h"

namespace orvik_lib::app_update {
namespace {

using quillan::test::run_program;
using testing::TempDir;

std::string trim_line(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(UpdateKeyTool, GeneratesKeysAndSignsPackagesTheUpdaterAccepts) {
  TempDir tmp;
  const std::string tool = QUILLAN_UPDATE_KEY_TOOL;
  const auto pub = (tmp / "updater.pub").string(), sec = (tmp / "updater.key").string();
  auto generated =
      run_program({tool, "generate", "--public", pub, "--secret", sec, "--fast-kdf"}, "s3cret\n");
  ASSERT_EQ(generated.exit_code, 0);
  const auto pubkey_setting = trim_line(generated.out);
  EXPECT_EQ(pubkey_setting.size(), 152u);
  struct stat st {};
  ASSERT_EQ(::stat(sec.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The secret key is never written out in the clear: it opens only with the password.
  EXPECT_NE(run_program({tool, "sign", "--secret", sec, pub}, "wrong\n").exit_code, 0);
  // An existing key is not overwritten.
  EXPECT_NE(
      run_program({tool, "generate", "--public", pub, "--secret", sec, "--fast-kdf"}, "other\n")
          .exit_code,
      0);

  const auto package = (tmp / "quillan").string();
  testing::write_file(package, std::string(100000, 'q'));
  for (bool legacy : {false, true}) {
    std::vector<std::string> args = {tool, "sign", "--secret", sec, package};
    if (legacy) args.insert(args.begin() + 2, "--legacy");
    auto signed_ = run_program(args, "s3cret\n");
    ASSERT_EQ(signed_.exit_code, 0);
    EXPECT_EQ(run_program({tool, "verify", "--public", pub, package}).exit_code, 0);

    // What the manifest carries and what the configuration carries verify the package.
    auto key = minisign::decode_public_key(pubkey_setting);
    auto sig = minisign::decode_signature(trim_line(signed_.out));
    ASSERT_TRUE(key.ok() && sig.ok());
    EXPECT_EQ(sig->algorithm,
              legacy ? minisign::Algorithm::Legacy : minisign::Algorithm::Prehashed);
    EXPECT_TRUE(sig->trusted_comment.find("file:quillan") != std::string::npos);
    const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_TRUE(minisign::verify_file(*key, *sig, fd).ok());
    ::close(fd);
  }
  testing::write_file(package, std::string(100000, 'Q'));
  EXPECT_NE(run_program({tool, "verify", "--public", pub, package}).exit_code, 0);
}

}  // namespace
}  // namespace orvik_lib::app_update
