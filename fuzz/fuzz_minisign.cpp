// minisign files: the signature and public-key parsers and the check itself never crash; a random
// text never verifies against the key.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)lirra::updater::base64_decode(text);
  (void)lirra::updater::parse_public_key(text);
  auto sig = lirra::updater::parse_signature(text);
  if (!sig) return 0;
  // The all-zero key matches no signature's id unless the input chose zeros; a zero key never
  // verifies an Ed25519 signature.
  lirra::updater::PublicKey key;
  key.key_id = sig->key_id;
  if (lirra::updater::verify_signature(key, *sig, text)) std::abort();
  return 0;
}
