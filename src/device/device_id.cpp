/*
 * Derives a stable device identifier from the platform's machine-id text. The text is split at
 * Unicode white space, and its last piece must be at least 8 bytes. SHA-256 of the label, a colon
 * and that piece is returned as hex. device_id keeps compute_device_id's answer in a
 * function-local static, so the lookup and hash run once per process, and a failed lookup is
 * cached as none too.
 */
#include "device/device_id.h"

#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "platform/machine_guid.h"

namespace lirra {
namespace {

// Decodes UTF-8 with U+FFFD for every invalid sequence and splits at Unicode white space.
std::vector<std::string> split_at_white_space(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT yields a negative code point for a malformed sequence, and U+FFFD replaces it, so
    // every piece is re-encoded as valid UTF-8.
    if (c < 0) c = 0xFFFD;
    if (u_isUWhiteSpace(c)) {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string is valid but unspecified, so clear makes it empty again before the
      // next piece is built.
      current.clear();
      continue;
    }
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
    current.append(buf, static_cast<std::size_t>(n));
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace

std::optional<std::string> device_id_from_text(std::string_view source_text) {
  const auto pieces = split_at_white_space(source_text);
  // Pieces hold no white space, so the last one needs no further trimming.
  if (pieces.empty() || pieces.back().size() < 8) return std::nullopt;
  std::string input(kDeviceIdLabel);
  input += ':';
  input += pieces.back();
  return sha256_hex(input);
}

std::optional<std::string> compute_device_id() {
  auto text = platform::machine_guid_text();
  if (!text) return std::nullopt;
  return device_id_from_text(*text);
}

const std::optional<std::string>& device_id() {
  static const std::optional<std::string> id = compute_device_id();
  return id;
}

}  // namespace lirra
