// App: the GTK main loop, the web context with the lirra:// and ipc:// schemes, and the windows of
// the configuration.
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/data_folder.h"
#include "runtime/panic.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer shell) {
  guarded([&] { serve_asset_request(*static_cast<App::Shell*>(shell), request); });
}

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer shell) {
  guarded([&] { serve_ipc_request(*static_cast<App::Shell*>(shell), request); });
}

// Pages stay on the application's own origin; the ipc channel trusts nothing else.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && g_str_has_prefix(uri, "lirra://localhost/")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A new document: its listeners are registered anew by the page.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    entry->events.clear();
    drop_events(*entry);
    entry->shell->load_next_page();
  }
  if (g_getenv("LIRRA_SHELL_TRACE")) {
    static const char* const names[] = {"started", "redirected", "committed", "loaded"};
    g_printerr("lirra-shell: %s %s\n", entry->config.label.c_str(), names[event]);
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  static_cast<WindowEntry*>(data)->shell->load_next_page();
  g_printerr("lirra-shell: %s failed to load %s: %s\n",
             static_cast<WindowEntry*>(data)->config.label.c_str(), uri, error->message);
  return FALSE;
}

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  g_printerr("lirra-shell: %s lost its web process (reason %d)\n",
             static_cast<WindowEntry*>(data)->config.label.c_str(), static_cast<int>(reason));
}

void fire(WindowEntry& entry, WindowEvent& event) {
  auto& shell = *entry.shell;
  if (!shell.window_events) return;
  auto handle = shell.window_handle(entry.config.label);
  if (handle) shell.window_events(*handle, event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  guarded([&] { fire(*entry, event); });
  return event.prevent_close;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  WindowEvent event{WindowEvent::Kind::Destroyed};
  guarded([&] { fire(*entry, event); });
  entry->window = nullptr;
  entry->view = nullptr;
  entry->events.clear();
  drop_events(*entry);
}

// Without a window manager keep-above means nothing: raise those windows whenever another maps.
gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* entry = static_cast<WindowEntry*>(data);
  entry->surface->mapped(*entry);
  if (g_getenv("LIRRA_SHELL_TRACE"))
    g_printerr("lirra-shell: %s mapped\n", entry->config.label.c_str());
  for (auto& other : entry->shell->windows)
    if (other->window && other->window != widget && other->config.always_on_top &&
        gtk_widget_get_mapped(other->window))
      gdk_window_raise(gtk_widget_get_window(other->window));
  return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
  const auto& c = static_cast<WindowEntry*>(data)->config;
  int functions = GDK_FUNC_MOVE;
  if (c.resizable) functions |= GDK_FUNC_RESIZE;
  if (c.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (c.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (c.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// WebKitWebDriver drives the program's own pages: each new browsing context it asks for is the next
// window's view, in creation order.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto& shell = *static_cast<App::Shell*>(data);
  for (auto& e : shell.windows)
    if (e->view && !e->automated) {
      e->automated = true;
      return e->view;
    }
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<App::Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(shell.context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

constexpr double kMemoryPollSecs = 120;

WebKitWebContext* make_web_context(App::Shell& shell) {
  // The pages' storage (the sign-in among it) lives beside the program's data, shared by both
  // views.
  GPtr<WebKitWebsiteDataManager> data;
  if (auto base = platform::user_data_folder()) {
    const auto dir = *base / shell.context.config.identifier / "webview";
    // WebKit would make the folders world-readable; a failure here is left to WebKit to meet.
    (void)platform::create_private_folders(dir);
    data.reset(webkit_website_data_manager_new("base-data-directory", dir.c_str(),
                                               "base-cache-directory", (dir / "cache").c_str(),
                                               nullptr));
  } else {
    data.reset(webkit_website_data_manager_new_ephemeral());
  }
  // WebKit measures each web process's memory by reading its /proc smaps, every 30 s by default.
  // That read was most of what the idle overlay cost. Our pages grow slowly if at all, so once
  // in two minutes still notices it in time; the limits stay WebKit's.
  const std::unique_ptr<WebKitMemoryPressureSettings,
                        decltype(&webkit_memory_pressure_settings_free)>
      memory(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  webkit_memory_pressure_settings_set_poll_interval(memory.get(), kMemoryPollSecs);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory.get(), nullptr));
  auto* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"lirra", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "lirra", on_asset_scheme, &shell, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_scheme, &shell, nullptr);
  if (shell.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

// The end of the program by a signal, once the ending hook is done: its default action, as if it
// had come just now (the status whoever sent it waits for).
[[noreturn]] void end_by_signal(int sig) {
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);  // not reached: the default action of these signals ends the process
}

struct SignalWatch {
  App::Shell* shell;
  int sig;
};

// Delivered by GLib on the main loop, outside the signal handler.
gboolean on_end_signal(gpointer data) {
  const auto* watch = static_cast<SignalWatch*>(data);
  const int sig = watch->sig;
  guarded([&] { watch->shell->begin_ending([sig] { end_by_signal(sig); }); });
  return G_SOURCE_CONTINUE;
}

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

GdkPixbuf* icon_pixbuf(std::string_view rgba) {
  if (rgba.size() != 32 * 32 * 4) return nullptr;
  BytesPtr bytes(g_bytes_new_static(rgba.data(), rgba.size()));
  return gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
}

}  // namespace

WindowEntry* App::Shell::find(std::string_view label) {
  for (auto& e : windows)
    if (e->window && e->config.label == label) return e.get();
  return nullptr;
}

WindowEntry* App::Shell::find(WebKitWebView* view) {
  for (auto& e : windows)
    if (e->window && e->view == view) return e.get();
  return nullptr;
}

WindowEntry& App::Shell::create_window(const WindowConfig& c) {
  auto& entry = *windows.emplace_back(std::make_unique<WindowEntry>());
  entry.config = c;
  entry.shell = this;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  entry.window = widget;
  gtk_window_set_title(window, c.title.c_str());
  gtk_window_set_role(window, c.label.c_str());
  if (GPtr<GdkPixbuf> icon{icon_pixbuf(context.window_icon_rgba)})
    gtk_window_set_icon(window, icon.get());
  gtk_window_set_default_size(window, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_resizable(window, c.resizable);
  if (c.min_width || c.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(c.min_width.value_or(0));
    geometry.min_height = static_cast<int>(c.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (c.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, c.decorations);
  gtk_window_set_deletable(window, c.closable);
  gtk_window_set_keep_above(window, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, c.skip_taskbar);
  gtk_window_set_focus_on_map(window, c.focus);
  gtk_window_set_accept_focus(window, c.focusable);
  if (c.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
  }

  auto* content = webkit_user_content_manager_new();
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script{
      webkit_user_script_new(page_start_script(c.label, context.config.version).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
      webkit_user_script_unref};
  webkit_user_content_manager_add_script(content, script.get());
  WebKitWebView* first = nullptr;
  for (auto& e : windows)
    if (e->view) first = e->view;
  // Views related to the first share its web process (and its automation setting).
  // Without a GPU the cheapest path would skip compositing: settings with the hardware
  // acceleration policy NEVER, passed as the "settings" construct property of both views (set on
  // an existing view's settings it crashes the shared web process). Not on WebKitGTK 2.50: there
  // the non-composited path blends each update of a transparent view over its previous frame
  // (trails, the bar's shadow lost), so it waits for a WebKitGTK that has that fix.
  GtkWidget* view_widget =
      first ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                      "user-content-manager", content, nullptr))
            : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation", options.automation, nullptr));
  g_object_unref(content);
  auto* view = WEBKIT_WEB_VIEW(view_widget);
  entry.view = view;
  auto* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("LIRRA_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, g_getenv("LIRRA_SHELL_TRACE") != nullptr);
  if (c.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (c.background_color) {
    const auto& bg = *c.background_color;
    const GdkRGBA color{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }
  if (!c.resizable)
    gtk_widget_set_size_request(view_widget, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_container_add(GTK_CONTAINER(widget), view_widget);
  gtk_widget_show(view_widget);
  entry.surface = make_surface(options.display_path, c.always_on_top);
  entry.surface->configure(entry);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &entry);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &entry);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), &entry);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &entry);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &entry);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map), &entry);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), &entry);
  // Realized but not shown: window operations work before the first show.
  gtk_widget_realize(widget);
  return entry;
}

// One page at a time, in window order: a related view whose first load starts before that of the
// view it shares the web process with can stall for good (seen on WebKitGTK 2.50).
void App::Shell::load_next_page() {
  for (auto& e : windows) {
    if (!e->view || e->load_requested) continue;
    e->load_requested = true;
    webkit_web_view_load_uri(e->view, ("lirra://localhost/" + e->config.url).c_str());
    return;
  }
}

void App::Shell::start() {
  for (const auto& c : context.config.windows)
    if (c.create) {
      auto& entry = create_window(c);
      if (c.visible) gtk_widget_show(entry.window);
    }
  load_next_page();
  if (!setup) return;
  auto result = setup(*owner);
  if (!result) {
    fatal = "Failed to setup app: error encountered during setup hook: " + result.error();
    gtk_main_quit();
  }
}

void App::Shell::deliver(std::string_view event, std::string_view payload_json,
                         std::optional<std::string_view> target) {
  for (auto& e : windows) {
    if (!e->view || (target && e->config.label != *target) || !e->events.contains(event)) continue;
    queue_event(*e, event, payload_json);
  }
}

bool App::Shell::request_exit(int code) {
  return post_to_main([this, code] {
    begin_ending([this, code] {
      if (!exit_code) exit_code = code;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  });
}

void App::Shell::begin_ending(std::function<void()> finish) {
  if (ending_begun) return;
  ending_begun = true;
  if (!ending) {
    finish();
    return;
  }
  ending([finish = std::move(finish)] { post_to_main(finish); });
}

App::App(AppContext context, Options options) : shell_(std::make_shared<Shell>()) {
  shell_->context = std::move(context);
  shell_->options = options;
  shell_->self = shell_;
  shell_->owner = this;
  auto capability = Capability::from_config(shell_->context.config.capability);
  if (!capability) panic(capability.error());  // parse_config has checked it already
  shell_->capability = std::move(*capability);
  shell_->install_builtin_plugins();
}

App::~App() = default;

void App::on_setup(SetupHook hook) {
  shell_->setup = std::move(hook);
}
void App::on_command(CommandHandler handler) {
  shell_->commands = std::move(handler);
}
void App::on_media(MediaHandler handler) {
  shell_->media = std::move(handler);
}
void App::on_window_event(WindowEventHandler handler) {
  shell_->window_events = std::move(handler);
}
void App::on_ending(EndingHook hook) {
  shell_->ending = std::move(hook);
}
void App::add_plugin(std::string name, PluginHandler handler) {
  shell_->plugins[std::move(name)] = std::move(handler);
}
const AppConfig& App::config() const {
  return shell_->context.config;
}

Result<int> App::run() {
  if (!gtk_init_check(nullptr, nullptr)) return err("Failed to setup app: cannot open the display");
  g_set_prgname(shell_->context.config.identifier.c_str());
  g_set_application_name(shell_->context.config.product_name.c_str());
  shell_->web_context = make_web_context(*shell_);
  open_main_loop();
  // The watches outlive their sources, which go when the loop has ended. A signal the program was
  // started to ignore (nohup) stays ignored.
  std::vector<SignalWatch> watches;
  for (const int sig : kEndSignals) {
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN)
      watches.push_back({shell_.get(), sig});
  }
  std::vector<guint> signal_sources;
  for (SignalWatch& watch : watches)
    signal_sources.push_back(g_unix_signal_add(watch.sig, on_end_signal, &watch));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { static_cast<Shell*>(data)->start(); });
        return G_SOURCE_REMOVE;
      },
      shell_.get(), nullptr);
  gtk_main();
  // From here a signal ends the program at once again (GLib restores the default action).
  for (const guint source : signal_sources) g_source_remove(source);
  close_main_loop();
  for (auto& e : shell_->windows)
    if (e->window) gtk_widget_destroy(e->window);
  rethrow_callback_failure();
  if (shell_->fatal) return err(*shell_->fatal);
  return shell_->exit_code.value_or(0);
}

}  // namespace lirra::shell
