// The media part of the lirra:// scheme: files the program opens for a name (a session's
// recording), streamed to the pages' players with byte ranges, read from the file as asked.
#include <libsoup/soup.h>
#include <sys/stat.h>

#include <memory>

#include "shell/byte_range.h"
#include "shell/gobject_ptr.h"
#include "shell/range_stream.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

// WebKit's player plays only http(s) and blob sources, so the page reads the media itself with
// ranged fetches. A same-origin GET carries no Origin; it carries the window header instead, which
// only a same-origin request can: anything else with a custom header is a CORS request, and the
// web process stamps its origin on it ("null" for a sandboxed frame).
bool own_media_request(App::Shell& shell, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!view || !shell.find(view) || !page || !g_str_has_prefix(page, "lirra://localhost/"))
    return false;
  const std::string origin = header(request, "Origin");
  if (!origin.empty()) return origin == kAppOrigin;
  return !header(request, "Lirra-Window").empty();
}

}  // namespace

void serve_media_request(App::Shell& shell, WebKitURISchemeRequest* request) {
  const Headers plain = {{"Content-Type", "text/plain; charset=utf-8"}};
  if (!own_media_request(shell, request)) {
    respond(request, 403, plain, "media is open only to the application's own pages");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::unique_ptr<char, decltype(&g_free)> name(
      g_uri_unescape_string(path + kMediaPrefix.size(), nullptr), g_free);
  auto file = shell.media && name ? shell.media(name.get())
                                  : Result<MediaFile>(err("no media at " + std::string(path)));
  if (!file) {
    respond(request, 404, plain, file.error());
    return;
  }
  struct stat st {};
  if (::fstat(file->fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    respond(request, 404, plain, "no media at " + std::string(path));
    return;
  }
  RangeReply reply = range_reply(header(request, "Range"), static_cast<std::uint64_t>(st.st_size),
                                 file->content_type);
  // Streamed media is read again from the file, never kept by the page's caches.
  reply.headers.emplace_back("Cache-Control", "no-store");
  if (reply.status == 416) {
    respond(request, reply.status, reply.headers, std::string());
    return;
  }
  GPtr<GInputStream> body(range_stream_new(std::move(file->fd), reply.offset, reply.length));
  respond(request, reply.status, reply.headers, body.get(), reply.length);
}

}  // namespace lirra::shell
