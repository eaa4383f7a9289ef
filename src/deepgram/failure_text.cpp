/*
 * Maps a Boost error code from any layer of the connection to the display text of its failure,
 * testing single codes before whole categories. refusal_text formats the HTTP status that refused
 * the WebSocket upgrade.
 */
#include "deepgram/failure_text.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "runtime/os_error.h"

namespace lirra::deepgram {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

std::string failure_text(const boost::system::error_code& ec, const std::string& tls_detail) {
  // An end of stream and a TLS stream cut short both mean the peer left without a WebSocket close
  // handshake. They share one text and are tested before the TLS stream category that would
  // otherwise claim the truncation.
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
    return kResetWithoutClosing;
  // Only failures in the OpenSSL category, such as a failed certificate check, get the tls_detail
  // suffix.
  if (ec.category() == asio::error::get_ssl_category()) {
    std::string text = "TLS error: " + ec.message();
    if (!tls_detail.empty()) text += ": " + tls_detail;
    return text;
  }
  if (ec.category() == asio::ssl::error::get_stream_category()) return "TLS error: " + ec.message();
  if (ec == websocket::error::bad_frame_payload)
    return "UTF-8 encoding error: invalid UTF-8 sequence in a text message";
  if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow)
    return "Space limit exceeded: Message too long: more than the 64 MiB message limit";
  if (ec == websocket::error::closed) return kAlreadyClosed;
  if (ec == boost::beast::error::timeout) return kStoppedAnswering;
  // Compared through the category of a known code, so every WebSocket code not matched above lands
  // here.
  if (ec.category() == websocket::make_error_code(websocket::error::closed).category())
    return "WebSocket protocol error: " + ec.message();
  if (ec.category() ==
      boost::beast::http::make_error_code(boost::beast::http::error::end_of_stream).category())
    return "HTTP format error: " + ec.message();
  // System-category codes are worded by os_error_text from their raw value instead of the
  // category's own message.
  if (ec.category() == boost::system::system_category())
    return "IO error: " + os_error_text(ec.value());
  return "IO error: " + ec.message();
}

std::string refusal_text(boost::beast::http::status status, unsigned code) {
  std::string text = "HTTP error: " + std::to_string(code);
  const auto reason = boost::beast::http::obsolete_reason(status);
  // The number is always shown, and the reason phrase only for a status Beast knows: 401 gives
  // "HTTP error: 401 Unauthorized", while a code Beast does not list gives just the number.
  if (status != boost::beast::http::status::unknown && !reason.empty()) {
    text += ' ';
    text.append(reason.data(), reason.size());
  }
  return text;
}

}  // namespace lirra::deepgram
