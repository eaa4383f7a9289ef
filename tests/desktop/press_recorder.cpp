// A plain GTK window for the desktop tests, native to whichever backend GDK_BACKEND names: it fills
// its place with one colour and reports on standard output what reaches it, so a test can tell
// which window a click landed in and whether focus moved.
//   lirra_press_recorder TITLE WIDTH HEIGHT RRGGBB [max]
// (max: maximized, the whole work area on every desktop, in the ordinary layer of windows.)
// Prints "ready" once mapped, then "press X Y" (window pixels) for each primary-button press,
// "focus in" / "focus out". Reads "raise" (present the window) and "quit" on standard input.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

GdkRGBA colour;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_paint(cr);
  return TRUE;
}

// GTK 3 hands this window each press twice (on X11 and Wayland alike): the second, of the same
// time and place, is the same press.
gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer) {
  static guint32 last_time = 0;
  static double last_x = -1, last_y = -1;
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  if (e->time == last_time && e->x == last_x && e->y == last_y) return FALSE;
  last_time = e->time;
  last_x = e->x;
  last_y = e->y;
  say("press " + std::to_string(static_cast<int>(e->x)) + " " +
      std::to_string(static_cast<int>(e->y)));
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer) {
  say(e->in ? "focus in" : "focus out");
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

gboolean on_input(GIOChannel* in, GIOCondition, gpointer window) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const std::string command = g_strstrip(line);
  g_free(line);
  if (command == "raise") {
    gtk_window_present(GTK_WINDOW(window));
    say("raised");
  } else if (command == "quit") {
    gtk_main_quit();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if ((argc != 5 && argc != 6) || !gdk_rgba_parse(&colour, ("#" + std::string(argv[4])).c_str())) {
    std::fprintf(stderr, "usage: lirra_press_recorder TITLE WIDTH HEIGHT RRGGBB [max]\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  gtk_window_set_role(GTK_WINDOW(window), argv[1]);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 6 && std::string(argv[5]) == "max") gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, window);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(in);
  return 0;
}
