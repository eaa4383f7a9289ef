/*
 * Decodes minisign public keys and signature files, then verifies data against them with
 * libsodium's Ed25519. Both parsers split the text into lines and Base64-decode fixed-size blobs.
 * From each blob they read a two-byte algorithm tag, an 8-byte key id and the key or signature
 * bytes. verify_signature requires matching key ids, checks the data (or its BLAKE2b hash for
 * prehashed signatures), then checks the global signature over the signature bytes and trusted
 * comment. Both checks must pass.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace lirra::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Result<void> ensure_sodium() {
  // sodium_init runs once per process, and its result is kept; a negative value means failure,
  // while 0 or 1 both mean ready.
  static const int status = sodium_init();
  if (status < 0) return err("libsodium could not be initialised");
  return ok();
}

// Lines without their "\n" or "\r\n" ending; a final line ending is optional.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // With no newline left, substr(0, npos) takes the rest of the text as the last line.
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    // Text ending in a newline adds no empty last line, because the loop stops on empty text; for
    // example, "k\r\nv\n" gives "k" and "v".
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
Result<std::array<std::uint8_t, N>> decode_exact(std::string_view b64, std::string_view what) {
  auto bytes = base64_decode(b64);
  if (!bytes) return err(std::string(what) + " is not valid Base64");
  if (bytes->size() != N)
    return err(std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, expected " +
               std::to_string(N));
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

bool verify_ed25519(const std::array<std::uint8_t, 64>& sig, const std::uint8_t* msg,
                    std::size_t len, const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(sig.data(), msg, len, key.data()) == 0;
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  if (auto s = ensure_sodium(); !s) return std::move(s).take_error();
  // This allows 3 bytes per 4 characters plus slack; for example, 56 characters gives room for 45
  // bytes. The string is then trimmed to the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return err("invalid Base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  // Exactly two lines are accepted, so a blank line between them fails, while a final line ending
  // does not.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return err("a public key is an untrusted comment line and a key line");
  // 42 bytes: a 2-byte tag, then an 8-byte key id at offset 2 and a 32-byte key at offset 10.
  auto blob = decode_exact<42>(lines[1], "the key line");
  if (!blob) return std::move(blob).take_error();
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd') return err("the key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), blob->data() + 2, 8);
  std::memcpy(key.key.data(), blob->data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return err(
        "a signature is four lines: untrusted comment, signature, trusted comment, global "
        "signature");
  // 74 bytes: a 2-byte tag, an 8-byte key id and a 64-byte signature. The global signature line is
  // exactly 64 bytes.
  auto blob = decode_exact<74>(lines[1], "the signature line");
  if (!blob) return std::move(blob).take_error();
  auto global = decode_exact<64>(lines[3], "the global signature line");
  if (!global) return std::move(global).take_error();
  Signature sig;
  if ((*blob)[0] != 'E' || ((*blob)[1] != 'd' && (*blob)[1] != 'D'))
    return err("unknown signature algorithm");
  // "Ed" signs the data itself, while "ED" signs its hash.
  sig.prehashed = (*blob)[1] == 'D';
  std::memcpy(sig.key_id.data(), blob->data() + 2, 8);
  std::memcpy(sig.signature.data(), blob->data() + 10, 64);
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  sig.global_signature = *global;
  return sig;
}

Result<void> verify_signature(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (auto s = ensure_sodium(); !s) return s;
  // A key-id mismatch fails before any cryptography runs, and the error names both ids.
  if (sig.key_id != key.key_id)
    return err("the signature was made with key " + key_id_text(sig.key_id) + ", not with key " +
               key_id_text(key.key_id));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  bool good = false;
  if (sig.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    // An unkeyed generic hash of maximum length over the whole data; its output is what a
    // prehashed signature covers.
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    good = verify_ed25519(sig.signature, hash.data(), hash.size(), key.key);
  } else {
    good = verify_ed25519(sig.signature, bytes, data.size(), key.key);
  }
  if (!good) return err("the signature does not match the file");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so
  // changing either one fails this check.
  std::string signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment += sig.trusted_comment;
  if (!verify_ed25519(sig.global_signature,
                      reinterpret_cast<const std::uint8_t*>(signed_comment.data()),
                      signed_comment.size(), key.key))
    return err("the trusted comment's signature does not verify");
  return ok();
}

std::string key_id_text(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read last to first, so the id prints as a little-endian number. A first byte of 0x01
  // with all other bytes zero gives "1", and an all-zero id keeps a single "0", because the cut
  // never passes the last character.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += kHex[*it >> 4];
    out += kHex[*it & 0xF];
  }
  // minisign prints the number without leading zeros.
  return out.substr(std::min(out.find_first_not_of('0'), out.size() - 1));
}

}  // namespace lirra::updater
