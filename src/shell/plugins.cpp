// The shell's built-in plug-ins: event (the page side of the event bus), window (the calling
// window: its read-only queries, close, drag and the title bar's maximize toggle), app (identity)
// and process (restart), and the document-start script of every page.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "json/writer.h"
#include "shell/args.h"
#include "shell/main_thread.h"
#include "shell/shell_state.h"

namespace lirra::shell {
namespace {

std::string json_text(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

std::string json_bool(bool b) {
  return b ? "true" : "false";
}

// Whether the primary button is down now. The page asks for a drag after the press, and a tap is
// over by then: a move begun after the release is left to the window manager, and some (KWin on
// X11) then carry the window with the pointer until the next click. On X the display server is
// asked; on Wayland GDK knows from the events it has read.
bool primary_button_down(WindowEntry& e) {
  GdkWindow* w = gtk_widget_get_window(e.window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(e.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!w || !pointer) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(w, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// The page's payload is passed on as it came: the reader has checked that it is one JSON value.
bool event_plugin(App::Shell& shell, std::string_view command, Invoke& call) {
  auto event = required_text(call, "event");
  if (command == "listen" || command == "unlisten" || command == "emit" || command == "emit_to") {
    if (!event) {
      call.responder.error(event.error());
      return true;
    }
  }
  if (command == "listen" || command == "unlisten") {
    if (WindowEntry* e = shell.find(call.window)) {
      if (command == "listen")
        e->events.insert(*event);
      else
        e->events.erase(*event);
    }
    call.responder.json("null");
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    auto payload = arg_value(call, "payload");
    if (!payload) {
      call.responder.error(payload.error());
      return true;
    }
    std::optional<std::string> target;
    if (command == "emit_to") {
      auto t = required_text(call, "target");
      if (!t) {
        call.responder.error(t.error());
        return true;
      }
      target = std::move(*t);
    }
    shell.deliver(*event, payload->value_or("null"), target);
    call.responder.json("null");
    return true;
  }
  return false;
}

// Window query answers, in physical pixels: a position {"x","y"}, a size {"width","height"}, a
// monitor {"name","size","position","work_area":{"position","size"},"scale_factor"} or null.
void write_position(json::Writer& w, PhysicalPosition p) {
  w.begin_object().key("x").i64(p.x).key("y").i64(p.y).end_object();
}

void write_size(json::Writer& w, PhysicalSize s) {
  w.begin_object().key("width").u64(s.width).key("height").u64(s.height).end_object();
}

std::string position_json(PhysicalPosition p) {
  std::string out;
  json::Writer w(out);
  write_position(w, p);
  return out;
}

std::string size_json(PhysicalSize s) {
  std::string out;
  json::Writer w(out);
  write_size(w, s);
  return out;
}

std::string monitor_json(GdkMonitor* m) {
  if (!m) return "null";
  const Monitor monitor = monitor_of(m);
  const char* model = gdk_monitor_get_model(m);
  std::string out;
  json::Writer w(out);
  w.begin_object().key("name");
  model ? w.string(model) : w.null();
  write_size(w.key("size"), monitor.size);
  write_position(w.key("position"), monitor.position);
  w.key("work_area").begin_object();
  write_position(w.key("position"), monitor.work_area_position);
  write_size(w.key("size"), monitor.work_area_size);
  w.end_object().key("scale_factor").f64(monitor.scale_factor).end_object();
  return out;
}

PhysicalPosition outer_position_of(WindowEntry& e) {
  const GdkRectangle frame = outer_frame(e);
  const int s = gtk_widget_get_scale_factor(e.window);
  return {frame.x * s, frame.y * s};
}

PhysicalSize inner_size_of(WindowEntry& e) {
  const GdkRectangle v = e.surface->viewport(e);
  const int s = gtk_widget_get_scale_factor(e.window);
  return {static_cast<std::uint32_t>(v.width * s), static_cast<std::uint32_t>(v.height * s)};
}

bool dark_theme_name(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return lower.ends_with("-dark") || lower.ends_with(":dark");
}

// "dark" or "light", as GTK draws: a GTK_THEME override (name or name:variant) wins over the
// settings' dark-variant preference and theme name.
std::string theme_of(GtkWidget* widget) {
  if (const char* forced = g_getenv("GTK_THEME"); forced && *forced)
    return dark_theme_name(forced) ? "dark" : "light";
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  const bool dark = prefer_dark || (name && dark_theme_name(name));
  g_free(name);
  return dark ? "dark" : "light";
}

template <class T, class ToJson>
void answer_query(Invoke& call, const Result<T>& r, ToJson to_json) {
  r ? call.responder.json(to_json(*r)) : call.responder.error(r.error());
}

// The read-only queries of the calling window; false for any other command.
bool window_query(WindowEntry& e, Window& window, std::string_view command, Invoke& call) {
  GtkWindow* w = GTK_WINDOW(e.window);
  const auto state = gdk_window_get_state(gtk_widget_get_window(e.window));
  if (command == "inner_position")
    answer_query(call, window.inner_position(), position_json);
  else if (command == "outer_position")
    call.responder.json(position_json(outer_position_of(e)));
  else if (command == "inner_size")
    call.responder.json(size_json(inner_size_of(e)));
  else if (command == "outer_size")
    answer_query(call, window.outer_size(), size_json);
  else if (command == "current_monitor" || command == "primary_monitor")
    call.responder.json(monitor_json(gdk_monitor_of(e, command == "primary_monitor")));
  else if (command == "cursor_position")
    answer_query(call, window.cursor_position(), position_json);
  else if (command == "is_focused")
    call.responder.json(json_bool(gtk_window_is_active(w)));
  else if (command == "is_maximized")
    call.responder.json(json_bool(gtk_window_is_maximized(w)));
  else if (command == "is_minimized")
    call.responder.json(json_bool((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
  else if (command == "is_visible")
    call.responder.json(json_bool(gtk_widget_get_visible(e.window)));
  else if (command == "scale_factor")
    call.responder.json(std::to_string(gtk_widget_get_scale_factor(e.window)));
  else if (command == "title")
    call.responder.json(json_text(gtk_window_get_title(w)));
  else if (command == "theme")
    call.responder.json(json_text(theme_of(e.window)));
  else
    return false;
  return true;
}

bool window_plugin(App::Shell& shell, std::string_view command, Invoke& call) {
  WindowEntry* e = shell.find(call.window);
  auto window = shell.window_handle(call.window);
  if (!e || !window) {
    call.responder.error("the window no longer exists");
    return true;
  }
  auto answer = [&](const Result<void>& r) {
    r ? call.responder.json("null") : call.responder.error(r.error());
  };
  if (command == "show") {
    answer(window->show());
  } else if (command == "hide") {
    answer(window->hide());
  } else if (command == "set_focus") {
    answer(window->set_focus());
  } else if (command == "close") {
    gtk_window_close(GTK_WINDOW(e->window));
    call.responder.json("null");
  } else if (command == "start_dragging") {
    if (primary_button_down(*e)) e->surface->begin_drag(*e);
    call.responder.json("null");
  } else if (command == "internal_toggle_maximize") {
    if (e->config.maximizable && e->config.resizable) {
      auto* w = GTK_WINDOW(e->window);
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    }
    call.responder.json("null");
  } else {
    return window_query(*e, *window, command, call);
  }
  return true;
}

bool app_plugin(App::Shell& shell, std::string_view command, Invoke& call) {
  const auto& c = shell.context.config;
  if (command == "version")
    call.responder.json(json_text(c.version));
  else if (command == "name")
    call.responder.json(json_text(c.product_name));
  else if (command == "identifier")
    call.responder.json(json_text(c.identifier));
  else
    return false;
  return true;
}

// The program's own command line, to start it again as it was started.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const auto end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    start = end == std::string::npos ? all.size() : end + 1;
  }
  return args;
}

bool process_plugin(App::Shell& shell, std::string_view command, Invoke& call) {
  if (command != "restart") return false;
  auto args = own_command_line();
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::vector<char*> argv{exe.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (ec || args.empty() ||
      !g_spawn_async(
          nullptr, argv.data(), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN),
          nullptr, nullptr, nullptr, &error)) {
    std::string reason = error ? error->message : "the program's own path is unknown";
    if (error) g_error_free(error);
    call.responder.error("could not restart: " + reason);
    return true;
  }
  call.responder.json("null");
  shell.request_exit(0);
  return true;
}

}  // namespace

void App::Shell::install_builtin_plugins() {
  plugins["event"] = [this](std::string_view c, Invoke& call) {
    return event_plugin(*this, c, call);
  };
  plugins["window"] = [this](std::string_view c, Invoke& call) {
    return window_plugin(*this, c, call);
  };
  plugins["app"] = [this](std::string_view c, Invoke& call) { return app_plugin(*this, c, call); };
  plugins["process"] = [this](std::string_view c, Invoke& call) {
    return process_plugin(*this, c, call);
  };
}

std::string page_start_script(std::string_view label, std::string_view version) {
  const std::string l = json_text(label);
  return "(function(){window.__LIRRA__={label:" + l + ",version:" + json_text(version) +
         "};\n"
         // A press on an element that itself carries the drag-region attribute moves the window;
         // a double press toggles maximize, as on a title bar.
         "function post(c){return fetch('ipc://localhost/'+c,{method:'POST',headers:{"
         "'Content-Type':'application/json','Lirra-Window':" +
         l +
         "},body:'{}'});}\n"
         "document.addEventListener('mousedown',function(e){"
         "if(e.button!==0||!(e.target instanceof Element)||"
         "!e.target.hasAttribute('data-lirra-drag-region'))return;"
         "e.preventDefault();"
         "post(e.detail===2?'plugin:window|internal_toggle_maximize':'plugin:window|start_dragging'"
         ");"
         "},true);})();";
}

}  // namespace lirra::shell
