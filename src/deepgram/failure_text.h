// The display texts of the client's failures, by the layer that failed: "IO error: ...",
// "TLS error: ...", "HTTP error: 401 Unauthorized", "WebSocket protocol error: ...",
// "UTF-8 encoding error: ...", "Space limit exceeded: ...". Texts never carry the credential.
#pragma once

#include <boost/beast/http/status.hpp>
#include <boost/system/error_code.hpp>
#include <string>

namespace lirra::deepgram {

inline constexpr const char* kResetWithoutClosing =
    "WebSocket protocol error: Connection reset without closing handshake";
inline constexpr const char* kSendAfterClosing =
    "WebSocket protocol error: Sending after closing is not allowed";
inline constexpr const char* kAlreadyClosed = "Trying to work with closed connection";
inline constexpr const char* kNoAddress = "IO error: could not resolve to any address";
// The idle timeout passed: the service answered neither data nor the ping.
inline constexpr const char* kStoppedAnswering = "IO error: the speech service stopped answering";

// tls_detail: the certificate check's reason, when the TLS layer has one.
std::string failure_text(const boost::system::error_code& ec, const std::string& tls_detail = {});
// "HTTP error: 401 Unauthorized"
std::string refusal_text(boost::beast::http::status status, unsigned code);

}  // namespace lirra::deepgram
