// The connection request to the speech service's streaming listen endpoint: the address with its
// ten query parameters in their fixed order, and the bearer credential header, both checked
// before any network activity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/result.h"

namespace lirra::deepgram {

// The build settings LIRRA_DEEPGRAM_HOST and LIRRA_DEEPGRAM_PORT, by default the service's public
// streaming host on the scheme's port.
extern const std::string_view kDefaultHost;
extern const std::uint16_t kDefaultPort;
// The "wss" scheme's own port, which the Host header leaves out.
inline constexpr std::uint16_t kSchemePort = 443;
inline constexpr std::uint32_t kSampleRate = 16000;

struct ListenRequest {
  std::string host;  // for name resolution, SNI and the certificate check
  std::uint16_t port = kDefaultPort;
  std::string host_header;    // the host, with the port only when it is not the default
  std::string target;         // "/v1/listen?model=..."
  std::string authorization;  // "Bearer <credential>": a secret, never logged nor put in a text
};

// "/v1/listen?model={model}&language={language}&encoding=linear16&sample_rate=16000&..."; the
// texts are inserted as they are.
std::string listen_target(std::string_view model, std::string_view language);

// Fails with "HTTP format error: invalid uri character" for a target that is no valid URI,
// "URL error: ..." for a host that cannot be connected to, and "failed to parse header value" for
// a credential that cannot travel in a header.
Result<ListenRequest> build_listen_request(std::string_view host, std::uint16_t port,
                                           std::string_view model, std::string_view language,
                                           std::string_view credential);

}  // namespace lirra::deepgram
