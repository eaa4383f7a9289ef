// Internal to the shell: the state behind App, touched on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/capability.h"
#include "shell/event_gathering.h"
#include "shell/shell.h"
#include "shell/surface.h"

namespace lirra::shell {

struct WindowEntry {
  WindowConfig config;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  std::set<std::string, std::less<>> events;  // what its page listens to
  App::Shell* shell = nullptr;
  bool automated = false;  // handed to a WebDriver session
  bool load_requested = false;
  std::unique_ptr<Surface> surface;  // how it stands on the desktop
  std::optional<InputRegion> input;  // where it takes input; none set: everywhere
  // Events waiting for the page (events.cpp): the dispatcher calls of one evaluation.
  std::string pending_events;
  guint events_source = 0;   // the timer that delivers them; 0: none
  EventGathering gathering;  // when they go
};

// Queues the dispatcher call of an event for the window's page and delivers what is queued, in
// order, in one evaluation: at once unless the event is frequent (event_gathering.h).
void queue_event(WindowEntry& e, std::string_view event, std::string_view payload_json);
// Drops what is queued (a new document, or the window going).
void drop_events(WindowEntry& e);

struct App::Shell {
  AppContext context;
  Options options;
  Capability capability;
  SetupHook setup;
  CommandHandler commands;
  MediaHandler media;
  WindowEventHandler window_events;
  EndingHook ending;
  bool ending_begun = false;
  std::map<std::string, PluginHandler, std::less<>> plugins;
  std::vector<std::unique_ptr<WindowEntry>> windows;  // in creation order; entries never move
  WebKitWebContext* web_context = nullptr;
  std::optional<int> exit_code;
  std::optional<std::string> fatal;
  std::weak_ptr<Shell> self;
  App* owner = nullptr;

  WindowEntry* find(std::string_view label);
  WindowEntry* find(WebKitWebView* view);
  std::shared_ptr<Window> window_handle(std::string_view label);

  // Evaluates the page dispatcher in every listening page (or the one labelled target).
  void deliver(std::string_view event, std::string_view payload_json,
               std::optional<std::string_view> target);
  bool request_exit(int code);
  // On the main thread: the first request to end goes through the ending hook, then `finish` ends
  // the program; later ones are dropped.
  void begin_ending(std::function<void()> finish);

  void start();  // on the running loop: windows, then the setup hook
  WindowEntry& create_window(const WindowConfig& config);
  void load_next_page();
  void dispatch(Invoke& call);
  void install_builtin_plugins();
};

void serve_asset_request(App::Shell& shell, WebKitURISchemeRequest* request);
void serve_ipc_request(App::Shell& shell, WebKitURISchemeRequest* request);
void serve_media_request(App::Shell& shell, WebKitURISchemeRequest* request);

// The pages' origin; the command channel is a different origin.
inline constexpr std::string_view kAppOrigin = "lirra://localhost";
inline constexpr std::string_view kMediaPrefix = "/media/";

// The window whose own page (not a frame inside it) sent the request, or null.
WindowEntry* own_page_request(App::Shell& shell, WebKitURISchemeRequest* request);

using Headers = std::vector<std::pair<std::string, std::string>>;
void respond(WebKitURISchemeRequest* request, int status, const Headers& headers,
             const std::string& body);
void respond(WebKitURISchemeRequest* request, int status, const Headers& headers,
             GInputStream* body, std::uint64_t length);
std::string header(WebKitURISchemeRequest* request, const char* name);

// The window's outer edges in logical pixels: the window manager's frame included once mapped,
// before that where it was placed and its size.
GdkRectangle outer_frame(WindowEntry& e);

// The window's monitor (or the display's primary one), and its form in physical pixels.
GdkMonitor* gdk_monitor_of(const WindowEntry& e, bool primary);
Monitor monitor_of(GdkMonitor* m);

// The document-start script of a window's page: its label, the version, the drag regions.
std::string page_start_script(std::string_view label, std::string_view version);

}  // namespace lirra::shell
