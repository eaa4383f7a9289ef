// The two schemes: lirra:// serves the embedded assets, ipc:// carries page commands to the
// plug-ins and the program's command handler and their replies back.
#include <libsoup/soup.h>

#include <memory>
#include <string_view>

#include "shell/assets.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

const Headers kCors = {{"Access-Control-Allow-Origin", "*"}};

// Reads the body to its end in 16 KiB pieces. No body gives an empty string. A read error (n < 0)
// ends the loop like end of stream, so the command gets whatever was read before it.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  char buf[16384];
  while (true) {
    const gssize n = g_input_stream_read(stream.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return body;
}

// The reply's text goes to WebKit as it is, without a copy: a raw-bytes reply can be a whole
// recording.
void respond_owned(WebKitURISchemeRequest* request, int status, const Headers& headers,
                   std::string body) {
  // The string moves into a heap box whose ownership passes to the GBytes free function. data and
  // size are taken before release(), and the lambda deletes the box once the bytes are freed.
  auto held = std::make_unique<std::string>(std::move(body));
  const std::size_t size = held->size();
  const char* data = held->data();
  BytesPtr bytes(g_bytes_new_with_free_func(
      data, size, [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      held.release()));
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  respond(request, status, headers, stream.get(), size);
}

// Only an Error reply changes the status, to 500, so a page can tell a failed command by status
// alone; Json and Bytes both answer 200 and differ only in Content-Type.
void finish_reply(WebKitURISchemeRequest* request, Reply reply) {
  Headers headers = kCors;
  int status = 200;
  switch (reply.kind) {
    case Reply::Kind::Json:
      headers.emplace_back("Content-Type", "application/json");
      break;
    case Reply::Kind::Bytes:
      headers.emplace_back("Content-Type", "application/octet-stream");
      break;
    case Reply::Kind::Error:
      headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
      status = 500;
      break;
  }
  respond_owned(request, status, headers, std::move(reply.body));
}

}  // namespace

// length is passed as the response's content length, so a caller streaming part of a file gives
// the exact size of that part.
void respond(WebKitURISchemeRequest* request, int status, const Headers& headers,
             GInputStream* body, std::uint64_t length) {
  GPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(body, static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  // Every header, Content-Type too, goes in one header set: a separate content type is lost.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), h);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// g_bytes_new copies body, so the caller's string may go away once this returns; respond_owned
// avoids that copy for large replies.
void respond(WebKitURISchemeRequest* request, int status, const Headers& headers,
             const std::string& body) {
  BytesPtr bytes(g_bytes_new(body.data(), body.size()));
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  respond(request, status, headers, stream.get(), body.size());
}

// Answers "" both when the header is missing and when the request carries no header set at all.
std::string header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

// Paths under kMediaPrefix go to the media handler, which makes its own checks. Any other path, a
// missing one served as "", comes from the embedded assets.
void serve_asset_request(App::Shell& shell, WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && g_str_has_prefix(path, kMediaPrefix.data())) {
    serve_media_request(shell, request);
    return;
  }
  const HttpReply reply = serve_asset(shell.context.assets, shell.context.config, path ? path : "");
  respond(request, reply.status, reply.headers, reply.body);
}

WindowEntry* own_page_request(App::Shell& shell, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowEntry* entry = view ? shell.find(view) : nullptr;
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  // The calling window is the view the request came from, never what the page claims. The frame
  // that sent it is known by the origin its web process stamps on it: a frame inside the page
  // (a sandboxed one has the origin "null") is not the page.
  if (!entry || !page || !g_str_has_prefix(page, "lirra://localhost/") ||
      header(request, "Origin") != kAppOrigin)
    return nullptr;
  return entry;
}

void serve_ipc_request(App::Shell& shell, WebKitURISchemeRequest* request) {
  // The origin check comes before the OPTIONS branch, so even a preflight from another frame is
  // refused with 403.
  WindowEntry* entry = own_page_request(shell, request);
  if (!entry) {
    respond(request, 403, kCors, "commands are open only to the application's own pages");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_str_equal(method, "OPTIONS")) {
    Headers preflight = kCors;
    preflight.emplace_back("Access-Control-Allow-Methods", "POST");
    preflight.emplace_back("Access-Control-Allow-Headers", "Content-Type, Lirra-Window");
    respond(request, 204, preflight, "");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // The leading '/' is dropped and escapes are decoded, e.g. "/a%20b" becomes "a b".
  // g_uri_unescape_string returns NULL on a malformed escape, which becomes an empty command name
  // that dispatch reports as not found.
  std::unique_ptr<char, decltype(&g_free)> name(
      g_uri_unescape_string(path && path[0] == '/' ? path + 1 : (path ? path : ""), nullptr),
      g_free);
  const std::string type = header(request, "Content-Type");

  // A reference on the request is taken and held by a shared_ptr captured in the responder. A
  // handler may then answer after dispatch returns, and the request lives until the last copy of
  // that capture is gone.
  std::shared_ptr<WebKitURISchemeRequest> held(
      static_cast<WebKitURISchemeRequest*>(g_object_ref(request)),
      [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  // The payload is Bytes only when Content-Type starts with application/octet-stream; anything
  // else, a missing header included, counts as JSON. The window is the entry's own label, not
  // anything the request sends.
  Invoke call{
      name ? name.get() : "",
      {type.starts_with("application/octet-stream") ? Payload::Kind::Bytes : Payload::Kind::Json,
       read_body(request)},
      entry->config.label,
      Responder([held](Reply reply) { finish_reply(held.get(), std::move(reply)); })};
  shell.dispatch(call);
}

// A plugin command known to the shell is checked against the capability for the calling window
// before its plug-in is looked up. A known command whose plug-in is not installed, or a plugin
// command that is not known, ends in "not found" without reaching the command handler.
void App::Shell::dispatch(Invoke& call) {
  bool taken = false;
  if (auto plugin = split_plugin_command(call.command)) {
    if (known_plugin_command(plugin->plugin, plugin->command)) {
      if (!capability.allows(call.window, plugin->plugin, plugin->command)) {
        call.responder.error(call.command + " not allowed for window " + call.window);
        return;
      }
      auto it = plugins.find(plugin->plugin);
      taken = it != plugins.end() && it->second(plugin->command, call);
    }
  } else if (commands) {
    taken = commands(call);
  }
  // The answered() check keeps a handler that answered yet returned false from getting a second
  // reply.
  if (!taken && !call.responder.answered())
    call.responder.error("Command " + call.command + " not found");
}

}  // namespace lirra::shell
