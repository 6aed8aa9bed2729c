/*
 * Makes update signing keys, stores the secret one under a password, and signs packages in the
 * format the minisign reader verifies. A key pair is generated once and sealed to text; later runs
 * open that text and sign with the result. Signing from memory and from a file both reduce the
 * package to the bytes to be signed and meet in signature_text, which lays out the four lines.
 * Sealing and opening share one byte layout and must change together.
 */
#include "app_update/tools/signer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "wexel/text.h"

namespace orvik_lib::app_update::signing {

namespace {

// The tool's failure texts.
constexpr const char* kNoComment = "the secret key file must start with an untrusted comment line";
// Given for bad base64, a wrong decoded length and a wrong magic alike.
constexpr const char* kNotSecretKey = "this is not a quillan update secret key file";
constexpr const char* kKdfFailed = "cannot derive the key from the password (out of memory?)";
constexpr const char* kWrongPassword = "wrong password, or the secret key file is damaged";
constexpr const char* kCommentLines = "the trusted comment must be one line";
constexpr std::string_view kOpenFailed = "cannot open {}: {}";
constexpr std::string_view kReadFailed = "cannot read {}: {}";

// Marks the format of the sealed block; opening checks it before any costly key derivation.
constexpr std::string_view kSecretMagic = "QSK1";
constexpr std::size_t kSaltBytes = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// The encrypted content is the key id and the secret key: 8 + 64 = 72 bytes.
constexpr std::size_t kSealedPlain = 8 + crypto_sign_SECRETKEYBYTES;
// Magic, salt, two cost numbers, nonce, authentication tag, encrypted content, in this order: 4 +
// 32 + 8 + 8 + 24 + 16 + 72 = 164 bytes.
constexpr std::size_t kSealedBytes =
    4 + kSaltBytes + 8 + 8 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kSealedPlain;

void init() {
  static const int ready = sodium_init();
  (void)ready;
}

// Writes the lowest byte first on any machine, so a sealed key can be moved between them: 258
// becomes 02 01 and six zero bytes.
void put_u64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Reverses put_u64 by starting at the highest byte, in[7], and shifting each lower one in.
std::uint64_t get_u64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Runs scrypt, whose result depends on the password, the salt and both cost numbers; a change in
// one of them yields a different key. False means the derivation failed, for instance for want of
// memory.
bool derive_key(std::string_view password, const std::uint8_t* salt, std::uint64_t ops,
                std::uint64_t mem, std::array<std::uint8_t, crypto_secretbox_KEYBYTES>& key) {
  return crypto_pwhash_scryptsalsa208sha256(key.data(), key.size(), password.data(),
                                            password.size(), salt, ops,
                                            static_cast<std::size_t>(mem)) == 0;
}

// Expects `signed_bytes` to suit `algorithm` already: the 64-byte hash for Prehashed, the whole
// package for Legacy. It does not hash anything itself, and the caller must have checked that the
// comment is one line.
std::string signature_text(const KeyPair& keys, minisign::Algorithm algorithm,
                           std::span<const std::uint8_t> signed_bytes,
                           std::string_view trusted_comment) {
  std::array<std::uint8_t, 2 + 8 + crypto_sign_BYTES> line{};
  line[0] = 'E';
  line[1] = algorithm == minisign::Algorithm::Prehashed ? 'D' : 'd';
  std::memcpy(line.data() + 2, keys.key_id.data(), 8);
  crypto_sign_detached(line.data() + 10, nullptr, signed_bytes.data(), signed_bytes.size(),
                       keys.secret_key.data());
  // Starts at offset 10 to skip the tag and key id, leaving the 64 signature bytes. Signature
  // first, then comment without prefix, is the order check_signature rebuilds.
  std::vector<std::uint8_t> global(line.begin() + 10, line.end());
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, crypto_sign_BYTES> global_sig{};
  crypto_sign_detached(global_sig.data(), nullptr, global.data(), global.size(),
                       keys.secret_key.data());
  return std::string(minisign::kUntrustedPrefix) + "signature from quillan update key " +
         minisign::key_id_hex(keys.key_id) + "\n" + minisign::to_base64(line) + "\n" +
         std::string(minisign::kTrustedPrefix) + std::string(trusted_comment) + "\n" +
         minisign::to_base64(global_sig) + "\n";
}

// A newline in the comment would break the four-line layout. A trailing carriage return would be
// stripped when the text is read back, and the comment would no longer match its signature.
bool one_line(std::string_view text) {
  return text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos;
}

}  // namespace

KeyPair generate_key_pair() {
  init();
  KeyPair keys;
  // The id is random and not derived from the key, so it has to be stored alongside the key
  // wherever that goes.
  randombytes_buf(keys.key_id.data(), keys.key_id.size());
  crypto_sign_keypair(keys.public_key.data(), keys.secret_key.data());
  return keys;
}

std::string public_key_text(const minisign::PublicKey& key) {
  std::array<std::uint8_t, 2 + 8 + crypto_sign_PUBLICKEYBYTES> raw{};
  raw[0] = 'E';
  // This is the only tag parse_public_key accepts, also for keys that make prehashed signatures.
  raw[1] = 'd';
  std::memcpy(raw.data() + 2, key.key_id.data(), 8);
  std::memcpy(raw.data() + 10, key.key.data(), key.key.size());
  return std::string(minisign::kUntrustedPrefix) + "minisign public key " +
         minisign::key_id_hex(key.key_id) + "\n" + minisign::to_base64(raw) + "\n";
}

std::string public_key_base64(const minisign::PublicKey& key) {
  const auto text = public_key_text(key);
  // Encodes the whole two-line text again, so the key bytes end up under two base64 layers;
  // decode_public_key removes them in turn.
  return minisign::to_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Each call draws a new salt and nonce, so sealing the same key twice with one password gives
// different texts.
std::string seal_secret_key(const KeyPair& keys, std::string_view password, KdfStrength strength) {
  init();
  const bool sensitive = strength == KdfStrength::Sensitive;
  const std::uint64_t ops = sensitive ? crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE
                                      : crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE;
  const std::uint64_t mem = sensitive ? crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE
                                      : crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE;
  std::array<std::uint8_t, kSealedBytes> raw{};
  std::uint8_t* p = raw.data();
  std::memcpy(p, kSecretMagic.data(), 4);
  std::uint8_t* salt = p + 4;
  randombytes_buf(salt, kSaltBytes);
  // The cost numbers are stored in the clear because opening needs them before it can derive the
  // key; files sealed with either strength then open without being told which.
  put_u64(salt + kSaltBytes, ops);
  put_u64(salt + kSaltBytes + 8, mem);
  std::uint8_t* nonce = salt + kSaltBytes + 16;
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);

  std::array<std::uint8_t, kSealedPlain> plain{};
  // The id is sealed with the key. The one in the comment line is for people to read, and opening
  // ignores it.
  std::memcpy(plain.data(), keys.key_id.data(), 8);
  std::memcpy(plain.data() + 8, keys.secret_key.data(), keys.secret_key.size());
  std::array<std::uint8_t, crypto_secretbox_KEYBYTES> box_key{};
  derive_key(password, salt, ops, mem, box_key);
  // Writes the 16-byte tag followed by 72 encrypted bytes, which fills the block exactly to its
  // end.
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), nonce,
                        box_key.data());
  // sodium_memzero is used because the compiler may drop an ordinary memset on a buffer that is
  // not read again.
  sodium_memzero(plain.data(), plain.size());
  sodium_memzero(box_key.data(), box_key.size());
  return std::string(minisign::kUntrustedPrefix) + "quillan update secret key " +
         minisign::key_id_hex(keys.key_id) + "\n" + minisign::to_base64(raw) + "\n";
}

// Undoes seal_secret_key: splits off the comment line, decodes the block, derives the key from the
// stored salt and costs, then decrypts.
wexel::Result<KeyPair> open_secret_key(std::string_view text, std::string_view password) {
  init();
  auto nl = text.find('\n');
  if (!text.starts_with(minisign::kUntrustedPrefix) || nl == std::string_view::npos)
    return wexel::err(kNoComment);
  // All that follows the first line must be the base64 block; only line ends at the tail are
  // tolerated.
  auto line = text.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  std::array<std::uint8_t, kSealedBytes> raw{};
  if (!minisign::from_base64(line, raw) ||
      std::memcmp(raw.data(), kSecretMagic.data(), kSecretMagic.size()) != 0)
    return wexel::err(kNotSecretKey);
  const std::uint8_t* salt = raw.data() + 4;
  const std::uint64_t ops = get_u64(salt + kSaltBytes);
  const std::uint64_t mem = get_u64(salt + kSaltBytes + 8);
  // The two cost numbers take 16 bytes between salt and nonce.
  const std::uint8_t* nonce = salt + kSaltBytes + 16;
  std::array<std::uint8_t, crypto_secretbox_KEYBYTES> box_key{};
  if (!derive_key(password, salt, ops, mem, box_key)) return wexel::err(kKdfFailed);
  std::array<std::uint8_t, kSealedPlain> plain{};
  // Decryption also checks the tag. A wrong password and a damaged salt, nonce or content fail in
  // the same way, hence the shared error text.
  const int opened =
      crypto_secretbox_open_easy(plain.data(), nonce + crypto_secretbox_NONCEBYTES,
                                 crypto_secretbox_MACBYTES + kSealedPlain, nonce, box_key.data());
  sodium_memzero(box_key.data(), box_key.size());
  if (opened != 0) return wexel::err(kWrongPassword);
  KeyPair keys;
  std::memcpy(keys.key_id.data(), plain.data(), 8);
  std::memcpy(keys.secret_key.data(), plain.data() + 8, keys.secret_key.size());
  sodium_memzero(plain.data(), plain.size());
  // The public key is not stored in the block; it is recovered from the secret key.
  crypto_sign_ed25519_sk_to_pk(keys.public_key.data(), keys.secret_key.data());
  return keys;
}

wexel::Result<std::string> sign_bytes(const KeyPair& keys, std::span<const std::uint8_t> package,
                                      std::string_view trusted_comment,
                                      minisign::Algorithm algorithm) {
  init();
  if (!one_line(trusted_comment)) return wexel::err(kCommentLines);
  // Legacy signs the package bytes as they are, so no hash is made.
  if (algorithm == minisign::Algorithm::Legacy)
    return signature_text(keys, algorithm, package, trusted_comment);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
  return signature_text(keys, algorithm, hash, trusted_comment);
}

wexel::Result<std::string> sign_file(const KeyPair& keys, const std::filesystem::path& package,
                                     std::string_view trusted_comment,
                                     minisign::Algorithm algorithm) {
  init();
  // Checked before the file is opened, so a bad comment costs no read of the package.
  if (!one_line(trusted_comment)) return wexel::err(kCommentLines);
  const int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return wexel::err(wexel::format_text(kOpenFailed, {package.string(), std::strerror(errno)}));
  // Filled for Legacy only, because the detached signature call needs the whole message at once; a
  // prehashed package passes through the buffer and is never held whole.
  std::vector<std::uint8_t> whole;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(256 * 1024);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Nothing was consumed when a read is interrupted, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return wexel::err(wexel::format_text(kReadFailed, {package.string(), std::strerror(errno)}));
    }
    if (n == 0) break;
    // A read may return fewer bytes than asked for, so just the first `n` bytes of the buffer are
    // used; the rest may be left from the previous round.
    const auto got = static_cast<std::size_t>(n);
    if (algorithm == minisign::Algorithm::Legacy)
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + n);
    else
      crypto_generichash_update(&state, buffer.data(), got);
  }
  ::close(fd);
  if (algorithm == minisign::Algorithm::Legacy)
    return signature_text(keys, algorithm, whole, trusted_comment);
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return signature_text(keys, algorithm, hash, trusted_comment);
}

// Joins the parts with tabs, as in "timestamp:N", "file:app.bin" and "hashed", with N in whole
// seconds of the system clock. Only the last path component is used, so the directories of the
// signing machine stay out of the signature. A file name with a line break in it makes a comment
// that the signing functions refuse.
std::string default_trusted_comment(const std::filesystem::path& package,
                                    minisign::Algorithm algorithm) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  std::string comment =
      "timestamp:" + std::to_string(now) + "\tfile:" + package.filename().string();
  if (algorithm == minisign::Algorithm::Prehashed) comment += "\thashed";
  return comment;
}

}  // namespace orvik_lib::app_update::signing
