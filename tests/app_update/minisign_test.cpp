/*
 * Checks the minisign verifier with freshly made signatures, altered input, malformed texts and
 * signature files from a fixture folder. The signing tests make a key pair, sign bytes, parse the
 * resulting text and verify it twice, once over a buffer and once through a file descriptor; both
 * ways must agree, down to the error text. A last group covers sealing a secret key with a
 * password and opening it again.
 */
#include "app_update/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app_update/texts.h"
#include "app_update/tools/signer.h"
#include "temp_dir.h"

namespace orvik_lib::app_update {
namespace {

using minisign::Algorithm;
namespace signing = app_update::signing;

// The span borrows the string's memory, so the string must outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Fills the package with a fixed pattern, so failures repeat exactly: the first bytes are 7, 138
// and 18. As 251 is prime, the sequence starts over only after 251 bytes.
std::string package_of(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

// Runs the file-based check on a temporary copy. The status is kept before the descriptor is
// closed here, and the folder is deleted when tmp goes out of scope.
wexel::Status verify_on_disk(const minisign::PublicKey& key, const minisign::Signature& sig,
                             const std::string& package) {
  testing::TempDir tmp;
  testing::write_file(tmp / "pkg", package);
  const int fd = ::open((tmp / "pkg").c_str(), O_RDONLY | O_CLOEXEC);
  auto status = minisign::verify_file(key, sig, fd);
  ::close(fd);
  return status;
}

TEST(Minisign, SignedPackagesVerifyInMemoryAndFromFiles) {
  const auto keys = signing::generate_key_pair();
  // The key passes through its base64 text and back, so encoder and decoder are covered before a
  // signature is checked.
  const auto key = minisign::decode_public_key(signing::public_key_base64(keys.public_part()));
  ASSERT_TRUE(key.ok()) << key.error();
  // Empty, tiny, and larger than the file reader's buffer.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{700 * 1024}}) {
    for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
      const auto package = package_of(size);
      auto text = signing::sign_bytes(keys, bytes_of(package), "timestamp:1\tfile:pkg", algorithm);
      ASSERT_TRUE(text.ok());
      auto sig = minisign::parse_signature(*text);
      ASSERT_TRUE(sig.ok()) << sig.error();
      EXPECT_EQ(sig->algorithm, algorithm);
      EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:pkg");
      EXPECT_TRUE(minisign::verify(*key, *sig, bytes_of(package)).ok()) << size;
      auto on_disk = verify_on_disk(*key, *sig, package);
      EXPECT_TRUE(on_disk.ok()) << size << ": " << (on_disk.ok() ? "" : on_disk.error());
    }
  }
}

TEST(Minisign, RejectsWhatWasNotSignedByTheKey) {
  const auto keys = signing::generate_key_pair();
  const auto key = keys.public_part();
  const auto package = package_of(4096);
  for (auto algorithm : {Algorithm::Prehashed, Algorithm::Legacy}) {
    auto sig = *minisign::parse_signature(
        *signing::sign_bytes(keys, bytes_of(package), "timestamp:1", algorithm));

    auto tampered = package;
    tampered[2000] ^= 1;
    struct Case {
      const char* name;
      minisign::PublicKey key;
      minisign::Signature sig;
      std::string package;
      std::string error;
    };
    // The package signature still fits here, so the error must come from the separate check of the
    // comment.
    auto other_comment = sig;
    other_comment.trusted_comment = "timestamp:2";
    // The signature bytes stay the same and only the label changes, which makes the verifier check
    // them over the wrong input.
    auto other_algorithm = sig;
    other_algorithm.algorithm =
        algorithm == Algorithm::Prehashed ? Algorithm::Legacy : Algorithm::Prehashed;
    auto other_key = signing::generate_key_pair().public_part();
    // With the signer's id the foreign key gets past the id comparison, so the signature check
    // itself has to refuse it. The unchanged foreign key stops earlier, with a message that names
    // the signature's id first and the verifying key's id second.
    auto same_id_other_key = other_key;
    same_id_other_key.key_id = key.key_id;
    const Case cases[] = {
        {"tampered package", key, sig, tampered, std::string(texts::kSignatureMismatch)},
        {"truncated package", key, sig, package.substr(0, 4095),
         std::string(texts::kSignatureMismatch)},
        {"algorithm switched", key, other_algorithm, package,
         std::string(texts::kSignatureMismatch)},
        {"trusted comment changed", key, other_comment, package,
         std::string(texts::kTrustedCommentMismatch)},
        {"key with the same id", same_id_other_key, sig, package,
         std::string(texts::kSignatureMismatch)},
        {"another key", other_key, sig, package,
         "the package was signed with another key (key id " + minisign::key_id_hex(key.key_id) +
             ", expected " + minisign::key_id_hex(other_key.key_id) + ")"},
    };
    for (const auto& c : cases) {
      auto in_memory = minisign::verify(c.key, c.sig, bytes_of(c.package));
      ASSERT_FALSE(in_memory.ok()) << c.name;
      EXPECT_EQ(in_memory.error(), c.error) << c.name;
      auto on_disk = verify_on_disk(c.key, c.sig, c.package);
      ASSERT_FALSE(on_disk.ok()) << c.name;
      EXPECT_EQ(on_disk.error(), c.error) << c.name;
    }
  }
}

TEST(Minisign, PublicKeyTextRoundTripsAndHas152Base64Characters) {
  const auto keys = signing::generate_key_pair();
  const auto b64 = signing::public_key_base64(keys.public_part());
  // Base64 turns 3 bytes into 4 characters, so 152 characters hold a key text of 112 to 114 bytes;
  // the 42 bytes on its second line take 56 of those.
  EXPECT_EQ(b64.size(), 152u);
  auto key = minisign::decode_public_key(b64);
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key->key, keys.public_key);
  EXPECT_EQ(key->key_id, keys.key_id);
  // A key file with Windows line ends reads the same.
  auto text = signing::public_key_text(keys.public_part());
  // Only the first line break becomes CR LF; a later one stays as it is, so mixed line ends are
  // read too.
  text.replace(text.find('\n'), 1, "\r\n");
  EXPECT_TRUE(minisign::parse_public_key(text).ok());
}

TEST(Minisign, UnreadableKeysAndSignaturesAreDescribed) {
  const auto keys = signing::generate_key_pair();
  const auto key_text = signing::public_key_text(keys.public_part());
  const auto sig_text = *signing::sign_bytes(keys, {}, "c", Algorithm::Prehashed);
  // Returns line n, counted from 0: for the lines a and b and n = 1, start moves to 2 and the
  // result is b. A last line without a break works too, as substr cuts the oversized count. The
  // line must exist, since npos + 1 wraps to 0 and the search would start over.
  auto line = [](const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  // A lone key line also lacks the comment, so the second row shows that lines are counted first.
  // RWQ= holds only 2 bytes instead of 42.
  const std::pair<std::string, std::string> bad_keys[] = {
      {"", "expected 2 lines"},
      {line(key_text, 1), "expected 2 lines"},
      {"comment\n" + line(key_text, 1) + "\n", "the first line must be an untrusted comment"},
      {line(key_text, 0) + "\nRWQ=\n", "line 2 is not valid base64 of 42 bytes"},
      {line(key_text, 0) + "\n" + line(key_text, 1) + "!\n",
       "line 2 is not valid base64 of 42 bytes"},
      // An "ED" key line (only signatures are prehashed).
      {line(key_text, 0) + "\n" + "RUQ" + line(key_text, 1).substr(3) + "\n",
       "unsupported algorithm"},
  };
  for (const auto& [text, why] : bad_keys) {
    auto key = minisign::parse_public_key(text);
    ASSERT_FALSE(key.ok()) << text;
    EXPECT_EQ(key.error(), "the updater public key cannot be read: " + why) << text;
  }
  EXPECT_EQ(minisign::decode_public_key("not base64").error(),
            "the updater public key cannot be read: the key is not valid base64 text");

  const std::pair<std::string, std::string> bad_sigs[] = {
      {sig_text.substr(0, sig_text.rfind('\n', sig_text.size() - 2)), "expected 4 lines"},
      {"x" + sig_text, "the first line must be an untrusted comment"},
      {line(sig_text, 0) + "\n" + line(sig_text, 1) + "\ncomment: c\n" + line(sig_text, 3),
       "the third line must be a trusted comment"},
      {line(sig_text, 0) + "\n" + line(sig_text, 3) + "\n" + line(sig_text, 2) + "\n" +
           line(sig_text, 3),
       "line 2 is not valid base64 of 74 bytes"},
      {line(sig_text, 0) + "\n" + line(sig_text, 1) + "\n" + line(sig_text, 2) + "\n" +
           line(sig_text, 1),
       "line 4 is not valid base64 of 64 bytes"},
      {line(sig_text, 0) + "\n" + "RXg" + line(sig_text, 1).substr(3) + "\n" + line(sig_text, 2) +
           "\n" + line(sig_text, 3),
       "unsupported algorithm"},
  };
  for (const auto& [text, why] : bad_sigs) {
    auto sig = minisign::parse_signature(text);
    ASSERT_FALSE(sig.ok()) << text;
    EXPECT_EQ(sig.error(), "the package signature cannot be read: " + why) << text;
  }
  EXPECT_EQ(minisign::decode_signature("%%%").error(),
            "the package signature cannot be read: the signature is not valid base64 text");
}

TEST(Signer, SecretKeyOpensOnlyWithItsPassword) {
  const auto keys = signing::generate_key_pair();
  const auto sealed =
      signing::seal_secret_key(keys, "correct horse", signing::KdfStrength::Interactive);
  EXPECT_EQ(sealed.find(minisign::to_base64(keys.secret_key)), std::string::npos);
  auto opened = signing::open_secret_key(sealed, "correct horse");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->secret_key, keys.secret_key);
  EXPECT_EQ(opened->public_key, keys.public_key);
  EXPECT_EQ(opened->key_id, keys.key_id);
  // A wrong password and a damaged file share one message, so a caller cannot tell them apart.
  EXPECT_EQ(signing::open_secret_key(sealed, "wrong horse").error(),
            "wrong password, or the secret key file is damaged");
  // The comment fills the third of four lines, so a line break in it would shift the last
  // signature and must be refused.
  EXPECT_FALSE(signing::sign_bytes(keys, {}, "two\nlines", Algorithm::Prehashed).ok());
}

}  // namespace
}  // namespace orvik_lib::app_update

namespace orvik_lib::app_update {
namespace {

// A key, a payload and its signatures made once with the reference minisign tool (a
// prehashed and a legacy one), so the verifier is checked against signatures that our own
// signer did not make.
TEST(Minisign, SignaturesOfTheReferenceToolVerify) {
  const std::filesystem::path dir = QUILLAN_MINISIGN_FIXTURES;
  const auto payload = testing::read_file(dir / "payload.bin");
  // read_file gives an empty string for a missing file, so this stops a wrong fixture folder
  // early. It also keeps payload.size() - 1 below from wrapping around.
  ASSERT_FALSE(payload.empty());
  // The configuration holds the key file's text in base64.
  const auto key_text = testing::read_file(dir / "key.pub");
  auto key = minisign::decode_public_key(minisign::to_base64(bytes_of(key_text)));
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(minisign::key_id_hex(key->key_id), "BFC3B01C9D788D82");

  const struct {
    const char* file;
    Algorithm algorithm;
    const char* trusted_comment;
  } cases[] = {
      {"payload.bin.minisig", Algorithm::Prehashed, "quillan fixture, prehashed"},
      {"payload.bin.legacy.minisig", Algorithm::Legacy, "quillan fixture, legacy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto sig_text = testing::read_file(dir / c.file);
    auto sig = minisign::decode_signature(minisign::to_base64(bytes_of(sig_text)));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->algorithm, c.algorithm);
    EXPECT_EQ(sig->key_id, key->key_id);
    EXPECT_EQ(sig->trusted_comment, c.trusted_comment);
    EXPECT_TRUE(minisign::verify(*key, *sig, bytes_of(payload)).ok());
    EXPECT_TRUE(verify_on_disk(*key, *sig, payload).ok());

    // One flipped bit anywhere in the payload is refused, in memory and on disk.
    for (std::size_t at : {std::size_t{0}, payload.size() / 2, payload.size() - 1}) {
      // A fresh copy each time keeps the difference to one bit.
      auto flipped = payload;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
      auto in_memory = minisign::verify(*key, *sig, bytes_of(flipped));
      ASSERT_FALSE(in_memory.ok()) << "byte " << at;
      EXPECT_EQ(in_memory.error(), texts::kSignatureMismatch) << "byte " << at;
      auto on_disk = verify_on_disk(*key, *sig, flipped);
      ASSERT_FALSE(on_disk.ok()) << "byte " << at;
      EXPECT_EQ(on_disk.error(), texts::kSignatureMismatch) << "byte " << at;
    }
    // So is a changed trusted comment.
    auto forged = *sig;
    // Flipping the lowest bit keeps the length: the final d of prehashed becomes e, the final y of
    // legacy becomes x. The payload is untouched, so the comment check must be what refuses it.
    forged.trusted_comment.back() ^= 0x01;
    auto refused = minisign::verify(*key, forged, bytes_of(payload));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), texts::kTrustedCommentMismatch);
  }
}

}  // namespace
}  // namespace orvik_lib::app_update
