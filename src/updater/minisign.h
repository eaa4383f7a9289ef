// minisign public keys and signatures, and their check with libsodium: Ed25519 over the file itself
// ("Ed", the legacy form) or over its BLAKE2b-512 hash ("ED"), the key id of the signature against
// the key's, and the global signature that binds the trusted comment to the file signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace lirra::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard Base64 with padding; anything else in the text is an error.
Result<std::string> base64_decode(std::string_view text);

// The text of a public-key file: an untrusted comment line, then the key in Base64.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The text of a .minisig file: untrusted comment, signature, trusted comment, global signature.
Result<Signature> parse_signature(std::string_view file_text);

Result<void> verify_signature(const PublicKey& key, const Signature& sig, std::string_view data);

// The key id as minisign prints it: the little-endian number in upper-case hex.
std::string key_id_text(const KeyId& id);

}  // namespace lirra::updater
