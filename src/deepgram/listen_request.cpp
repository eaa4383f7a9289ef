/*
 * Builds the listen request from settings and checks every piece before any network use. The query
 * target is checked against the URI character grammar, the host against the plain characters, and
 * the bearer value against header control characters. A failure comes back as an error result; on
 * success the request carries the host header and the authorization value ready for the upgrade.
 */
#include "deepgram/listen_request.h"

#include <cctype>

#ifndef LIRRA_DEEPGRAM_HOST
#define LIRRA_DEEPGRAM_HOST "api.deepgram.com"
#endif
#ifndef LIRRA_DEEPGRAM_PORT
#define LIRRA_DEEPGRAM_PORT 443
#endif

namespace lirra::deepgram {

const std::string_view kDefaultHost = LIRRA_DEEPGRAM_HOST;
const std::uint16_t kDefaultPort = LIRRA_DEEPGRAM_PORT;

namespace {

bool is_hex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// RFC 3986 unreserved and sub-delims.
bool is_plain(char c) {
  const auto u = static_cast<unsigned char>(c);
  // isalnum may accept bytes above 0x7F under some locales, so only ASCII letters and digits
  // count.
  if (std::isalnum(u) != 0) return u < 0x80;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// Characters outside the URI grammar (a space, quotes, '#', non-ASCII...) are refused rather
// than escaped, so a bad setting fails before the connection instead of reaching the service
// changed.
bool valid_target(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (is_plain(c) || c == ':' || c == '@' || c == '/' || c == '?') continue;
    // A '%' needs two hex digits after it: "%2F" is skipped as one unit, while a trailing "%4" or
    // a "%zz" fails the target.
    if (c == '%' && i + 2 < t.size() && is_hex(t[i + 1]) && is_hex(t[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

Result<void> check_host(std::string_view host) {
  if (host.empty()) return err("URL error: empty host name");
  for (char c : host)
    if (!is_plain(c) || c == '%') return err("URL error: invalid host name");
  return ok();
}

bool valid_header_value(std::string_view v) {
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    // Tab is the only control character allowed, so a CR or LF in the credential can never split
    // the header.
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string listen_target(std::string_view model, std::string_view language) {
  std::string t = "/v1/listen?model=";
  t += model;
  t += "&language=";
  t += language;
  t += "&encoding=linear16&sample_rate=";
  t += std::to_string(kSampleRate);
  t += "&channels=1&interim_results=true&filler_words=true&punctuate=true&endpointing=300"
       "&mip_opt_out=true";
  return t;
}

Result<ListenRequest> build_listen_request(std::string_view host, std::uint16_t port,
                                           std::string_view model, std::string_view language,
                                           std::string_view credential) {
  ListenRequest req;
  req.target = listen_target(model, language);
  // The target is checked whole after insertion, which validates model and language through it: a
  // space in the language refuses the request.
  if (!valid_target(req.target)) return err("HTTP format error: invalid uri character");
  if (auto h = check_host(host); !h) return std::move(h).take_error();
  req.host = host;
  req.port = port;
  req.host_header = req.host;
  // Port 8443 gives "host:8443", while port 443 leaves just "host".
  if (port != kSchemePort) req.host_header += ":" + std::to_string(port);
  req.authorization = "Bearer ";
  req.authorization += credential;
  if (!valid_header_value(req.authorization)) return err("failed to parse header value");
  return req;
}

}  // namespace lirra::deepgram
