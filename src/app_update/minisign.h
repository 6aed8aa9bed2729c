// Minisign public keys and signatures: reading them and checking a package against them.
// A public key text is an untrusted comment line and the base64 of "Ed" + key id (8 bytes)
// + Ed25519 key (32 bytes). A signature text is an untrusted comment line, the base64 of the
// algorithm ("ED": the package's BLAKE2b-512 hash is signed; "Ed": the package itself) + key
// id + signature (64 bytes), a trusted comment line, and the base64 of the signature over the
// package signature followed by the trusted comment.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wexel/result.h"

namespace orvik_lib::app_update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

enum class Algorithm { Prehashed, Legacy };

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

inline constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The text of a public key file, and the base64 form of that text (the configuration's).
wexel::Result<PublicKey> parse_public_key(std::string_view text);
wexel::Result<PublicKey> decode_public_key(std::string_view base64_text);
// The text of a signature file, and the base64 form of that text (the manifest's).
wexel::Result<Signature> parse_signature(std::string_view text);
wexel::Result<Signature> decode_signature(std::string_view base64_text);

// The key id as the key files show it (upper-case hex of the little-endian number).
std::string key_id_hex(const KeyId& id);

// Checks a package held in memory.
wexel::Status verify(const PublicKey& key, const Signature& sig,
                     std::span<const std::uint8_t> package);
// Checks the package in an open file, read from its start without holding it in memory
// (a legacy signature maps the file instead).
wexel::Status verify_file(const PublicKey& key, const Signature& sig, int fd);

// Base64 helpers shared with the signing tool.
std::string to_base64(std::span<const std::uint8_t> bytes);
bool from_base64(std::string_view text, std::span<std::uint8_t> out);  // exact length
bool from_base64(std::string_view text, std::string& out);             // any length

}  // namespace orvik_lib::app_update::minisign
