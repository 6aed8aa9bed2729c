// Making update keys and signing packages: what a publisher (and the tests) need to produce
// the signatures that the updater checks.
#pragma once

#include <sodium.h>

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app_update/minisign.h"
#include "wexel/result.h"

namespace orvik_lib::app_update::signing {

struct KeyPair {
  minisign::KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
  KeyPair() = default;
  KeyPair(const KeyPair&) = default;
  KeyPair& operator=(const KeyPair&) = default;
  ~KeyPair() { sodium_memzero(secret_key.data(), secret_key.size()); }
  minisign::PublicKey public_part() const { return {key_id, public_key}; }
};

KeyPair generate_key_pair();

// The public key file's text, and its base64 form (the "pubkey" setting, 152 characters).
std::string public_key_text(const minisign::PublicKey& key);
std::string public_key_base64(const minisign::PublicKey& key);

// How hard the password is stretched (scrypt): `Sensitive` for real keys, `Interactive`
// for throw-away keys.
enum class KdfStrength { Interactive, Sensitive };

// The secret key file's text: the key encrypted with a key derived from the password.
std::string seal_secret_key(const KeyPair& keys, std::string_view password, KdfStrength strength);
wexel::Result<KeyPair> open_secret_key(std::string_view text, std::string_view password);

// A signature file's text over a package in memory or in a file. The trusted comment must
// be one line.
wexel::Result<std::string> sign_bytes(const KeyPair& keys, std::span<const std::uint8_t> package,
                                      std::string_view trusted_comment,
                                      minisign::Algorithm algorithm);
wexel::Result<std::string> sign_file(const KeyPair& keys, const std::filesystem::path& package,
                                     std::string_view trusted_comment,
                                     minisign::Algorithm algorithm);

// "timestamp:<unix seconds>\tfile:<name>\thashed" (without "\thashed" for legacy signatures).
std::string default_trusted_comment(const std::filesystem::path& package,
                                    minisign::Algorithm algorithm);

}  // namespace orvik_lib::app_update::signing
