// The desktop web-view shell (GTK 3 + WebKitGTK): windows created from the configuration, the
// lirra:// scheme serving the embedded pages and streaming media files, the ipc:// command channel
// with the capability checks, the event bus, and the built-in plug-ins (event, window, app,
// process). It knows nothing of sessions: the program plugs in a command handler, a media handler,
// a setup hook and a window-event hook.
//
// Pages call commands with fetch("ipc://localhost/<command>", POST, JSON body); the reply is JSON,
// raw bytes (application/octet-stream) or an error (non-2xx, the body is the message text). Only
// the pages themselves may call: a request from any other origin (a frame inside a page among
// them) is refused with 403. Names
// "plugin:<name>|<command>" go to the shell's plug-ins, checked against the capability; every other
// name goes to the command handler. Events reach window.__lirra_dispatch(event, payload) of the
// pages that registered them with "plugin:event|listen".
//
// Media: GET lirra://localhost/media/<name> with the "Lirra-Window" header (which only a
// same-origin request can carry without being a CORS request stamped with its origin) answers the
// media handler's file: 200 whole, 206 with Content-Range for one byte range, 416 past the end, 404
// with the handler's text when it refuses the name, 403 to anything but the pages themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/app_handle.h"
#include "runtime/fd.h"
#include "runtime/result.h"
#include "shell/app_context.h"
#include "shell/display_path.h"
#include "shell/responder.h"

namespace lirra::shell {

struct Payload {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string data;  // the JSON text of the argument object, or the raw bytes
};

// One page command, handed over on the main thread. The responder may be kept (copied) and
// answered later from any thread.
struct Invoke {
  std::string command;
  Payload payload;
  std::string window;  // label of the calling page's window (taken from its web view)
  Responder responder;
};

// Answers false when the command is not the handler's (the shell then answers
// "Command {} not found").
using CommandHandler = std::function<bool(Invoke& call)>;
using PluginHandler = std::function<bool(std::string_view command, Invoke& call)>;

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed };
  Kind kind;
  bool prevent_close = false;  // set by the hook on CloseRequested to keep the window
};
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;

// A file the pages stream from lirra://localhost/media/<name> (an audio element's source), opened
// by the program for that name, or the text that refuses it. Only the pages themselves may load
// it, as for commands; byte ranges are answered from the file as asked.
struct MediaFile {
  Fd fd;
  std::string content_type;
};
using MediaHandler = std::function<Result<MediaFile>(std::string_view name)>;

class App;
using SetupHook = std::function<Result<void>(App& app)>;

// The program's last step before it ends, run on the main thread once, when the program is first
// asked to end: an exit request (the quit command, an installed update), a restart, or SIGTERM,
// SIGINT or SIGHUP (logout, shutdown, kill, Ctrl-C). The program keeps what must not be lost, then
// calls `proceed` (once, from any thread), which ends it as asked: with the requested exit code, or
// by the signal's own default action, so that whoever sent it sees the program end by it. The
// event loop runs on meanwhile; further requests to end are dropped. Without a hook the program
// ends at once.
using EndingHook = std::function<void(std::function<void()> proceed)>;

struct Options {
  bool automation = false;  // let WebKitWebDriver drive the pages (--automation)
  DisplayPath display_path = DisplayPath::x11;  // chosen before the display opened
};

class App {
 public:
  explicit App(AppContext context, Options options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void on_setup(SetupHook hook);
  void on_command(CommandHandler handler);
  void on_media(MediaHandler handler);
  void on_window_event(WindowEventHandler handler);
  void on_ending(EndingHook hook);
  // A plug-in reached by "plugin:<name>|<command>" (after the capability check).
  void add_plugin(std::string name, PluginHandler handler);

  // Usable from any thread and after run() has returned (operations then fail).
  std::shared_ptr<AppHandle> handle() const;
  const AppConfig& config() const;

  // Opens the display, creates the configured windows (hidden, in order) once the loop runs, calls
  // the setup hook, and serves the pages until an exit is requested. Answers the exit code, or the
  // fatal error text ("Failed to setup app: ..."). A panic in a callback is rethrown here.
  Result<int> run();

  struct Shell;

 private:
  std::shared_ptr<Shell> shell_;
};

}  // namespace lirra::shell
