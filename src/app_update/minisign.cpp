/*
 * Reads minisign keys and signatures and checks packages against them. Decoding peels off an outer
 * base64 layer, parsing splits the text into lines and unpacks fixed-offset binary fields, and
 * verification compares key ids before doing any signature work. The in-memory and file checks
 * both end in check_signature, which receives either the BLAKE2b hash or the package bytes, as the
 * signature's algorithm demands. The signing tool writes the same layout, so a change to offsets
 * or line order must be made on both sides.
 */
#include "app_update/minisign.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "app_update/texts.h"
#include "wexel/text.h"

namespace orvik_lib::app_update::minisign {

namespace {

// Algorithm tag, key id, then key: 2 + 8 + 32 = 42 bytes.
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Same header before a 64-byte signature: 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kSigBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

void init_sodium() {
  // A function-local static runs sodium_init once, even when several threads get here together.
  static const int ready = sodium_init();
  (void)ready;
}

// Returns views into `text`, so the caller's text must outlive them. A final newline adds no empty
// line: "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and "". Empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string line_fault(std::size_t line, std::size_t bytes) {
  return wexel::format_text(texts::kBadBase64, {std::to_string(line), std::to_string(bytes)});
}

wexel::Err<std::string> key_fault(std::string_view why) {
  return wexel::err(wexel::format_text(texts::kPublicKeyInvalid, {why}));
}

wexel::Err<std::string> sig_fault(std::string_view why) {
  return wexel::err(wexel::format_text(texts::kSignatureInvalid, {why}));
}

// Comparing ids first lets a package signed with a different key be reported as such, with both
// ids, instead of as a plain signature mismatch.
wexel::Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (sodium_memcmp(key.key_id.data(), sig.key_id.data(), key.key_id.size()) == 0) return {};
  return wexel::err(wexel::format_text(texts::kSignatureKeyMismatch,
                                       {key_id_hex(sig.key_id), key_id_hex(key.key_id)}));
}

// Both signatures must verify under the same key. The first covers `signed_bytes`; the second
// covers the 64 raw signature bytes followed by the comment text without its prefix, which ties
// the comment to this very signature.
wexel::Status check_signature(const PublicKey& key, const Signature& sig,
                              std::span<const std::uint8_t> signed_bytes) {
  if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0)
    return wexel::err(std::string(texts::kSignatureMismatch));
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return wexel::err(std::string(texts::kTrustedCommentMismatch));
  return {};
}

}  // namespace

std::string to_base64(std::span<const std::uint8_t> bytes) {
  // The encoded length includes a terminating NUL: 3 bytes need 4 characters plus 1. The resize
  // below drops it.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool from_base64(std::string_view text, std::span<std::uint8_t> out) {
  std::string bytes;
  // The string overload decodes first, so `out` is written only when the decoded length matches
  // exactly.
  if (!from_base64(text, bytes) || bytes.size() != out.size()) return false;
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return true;
}

bool from_base64(std::string_view text, std::string& out) {
  init_sodium();
  // Room for the full groups of four plus one partial group: 56 characters reserve 45 bytes,
  // though at most 42 are decoded. The final resize cuts the rest.
  out.assign(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium may stop at a foreign character and still report success,
  // so the end must also be compared with the end of the text. On failure `out` keeps its scratch
  // contents.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return false;
  out.resize(len);
  return true;
}

std::string key_id_hex(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first because the id is stored little-endian: bytes 01 02 ...
  // 08 print as "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out.push_back(kHex[*it >> 4]);
    out.push_back(kHex[*it & 0xF]);
  }
  return out;
}

wexel::Result<PublicKey> parse_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) return key_fault(wexel::format_text(texts::kBadLineCount, {"2"}));
  if (!lines[0].starts_with(kUntrustedPrefix)) return key_fault(texts::kNoUntrustedComment);
  std::array<std::uint8_t, kKeyBytes> raw{};
  if (!from_base64(lines[1], raw)) return key_fault(line_fault(2, kKeyBytes));
  // Keys carry the tag "Ed" whichever of the two algorithms the signature uses.
  if (raw[0] != 'E' || raw[1] != 'd') return key_fault(texts::kBadAlgorithm);
  PublicKey key;
  // Bytes 2 to 9 are the key id and 10 to 41 the key.
  std::memcpy(key.key_id.data(), raw.data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

wexel::Result<PublicKey> decode_public_key(std::string_view base64_text) {
  std::string text;
  if (!from_base64(base64_text, text)) return key_fault(texts::kKeyNotBase64);
  return parse_public_key(text);
}

wexel::Result<Signature> parse_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4) return sig_fault(wexel::format_text(texts::kBadLineCount, {"4"}));
  if (!lines[0].starts_with(kUntrustedPrefix)) return sig_fault(texts::kNoUntrustedComment);
  if (!lines[2].starts_with(kTrustedPrefix)) return sig_fault(texts::kNoTrustedComment);
  std::array<std::uint8_t, kSigBytes> raw{};
  if (!from_base64(lines[1], raw)) return sig_fault(line_fault(2, kSigBytes));
  Signature sig;
  // The case of the second letter alone decides whether the hash or the package itself is checked.
  if (raw[0] == 'E' && raw[1] == 'D')
    sig.algorithm = Algorithm::Prehashed;
  else if (raw[0] == 'E' && raw[1] == 'd')
    sig.algorithm = Algorithm::Legacy;
  else
    return sig_fault(texts::kBadAlgorithm);
  std::memcpy(sig.key_id.data(), raw.data() + 2, sig.key_id.size());
  std::memcpy(sig.signature.data(), raw.data() + 10, sig.signature.size());
  // The prefix is cut off because the global signature does not cover it; keeping it would make
  // that check fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  if (!from_base64(lines[3], sig.global_signature))
    return sig_fault(line_fault(4, crypto_sign_BYTES));
  return sig;
}

wexel::Result<Signature> decode_signature(std::string_view base64_text) {
  std::string text;
  if (!from_base64(base64_text, text)) return sig_fault(texts::kSignatureNotBase64);
  return parse_signature(text);
}

wexel::Status verify(const PublicKey& key, const Signature& sig,
                     std::span<const std::uint8_t> package) {
  init_sodium();
  if (auto s = check_key_id(key, sig); !s) return s;
  if (sig.algorithm == Algorithm::Legacy) return check_signature(key, sig, package);
  // The hash length is part of BLAKE2b's parameters, so it must be the same 64 bytes the signer
  // used; a shorter hash is not a prefix of the longer one.
  std::array<std::uint8_t, kHashBytes> hash{};
  crypto_generichash(hash.data(), hash.size(), package.data(), package.size(), nullptr, 0);
  return check_signature(key, sig, hash);
}

wexel::Status verify_file(const PublicKey& key, const Signature& sig, int fd) {
  init_sodium();
  if (auto s = check_key_id(key, sig); !s) return s;
  auto read_fault = [] {
    return wexel::err(wexel::format_text(texts::kReadFailed, {std::strerror(errno)}));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return read_fault();
  const auto size = static_cast<std::size_t>(st.st_size);

  if (sig.algorithm == Algorithm::Legacy) {
    // mmap refuses a length of zero, so an empty file is checked as an empty span.
    if (size == 0) return check_signature(key, sig, {});
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return read_fault();
    // The mapping must last through the check, which reads the package straight from it; only the
    // status outlives the unmapping.
    auto status = check_signature(key, sig, {static_cast<const std::uint8_t*>(map), size});
    ::munmap(map, size);
    return status;
  }

  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashBytes);
  std::vector<std::uint8_t> buffer(256 * 1024);
  for (off_t offset = 0;;) {
    // pread takes its own offset, so the hash starts at byte 0 wherever the descriptor stands and
    // leaves its position alone. Short reads are fine, as the offset grows by what arrived.
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    // An interrupted read is repeated at the same offset, so no bytes are skipped or hashed twice.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_fault();
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
    offset += n;
  }
  std::array<std::uint8_t, kHashBytes> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signature(key, sig, hash);
}

}  // namespace orvik_lib::app_update::minisign
