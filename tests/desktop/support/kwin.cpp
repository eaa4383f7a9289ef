/*
 * Starts KDE's KWin in one of two forms for the desktop tests and talks to it over the session
 * bus: KwinWayland runs kwin_wayland on a virtual output with Xwayland, taking input through
 * VirtualInput and screenshots through KWin's ScreenShot2 interface, while KwinX11 runs kwin_x11
 * on an Xvfb and uses the shared X helpers. Both build on KwinDesktop, which owns the bus
 * connection, the KWin process and the log file its output is appended to. script() loads a
 * JavaScript snippet into KWin, runs it and reads its printed lines back from that log;
 * work_area() and windows() are built on it. The constructors throw DesktopUnavailable when KWin
 * cannot run here and runtime_error when it starts but never becomes usable.
 */
#include "desktop/support/kwin.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop/support/virtual_input.h"

namespace lirra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1920, kHeight = 1080;
// The limit for each bus call and for waiting on a script's output.
constexpr int kCallLimitMs = 60000;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first PATH entry holding an executable file of that name; with PATH unset only /usr/bin is
// searched.
std::optional<fs::path> installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0)
      return fs::path(dir) / program;
  return std::nullopt;
}

// Whether the kernel refuses to run the file here: it grants capabilities (Debian gives
// kwin_wayland cap_sys_resource) that this process's bounding set lacks, which fails the exec
// with EPERM.
bool exec_refused(const fs::path& program) {
  vfs_cap_data caps{};
  const ssize_t size = getxattr(program.c_str(), "security.capability", &caps, sizeof caps);
  // No capability attribute, or one too short to read: nothing for the kernel to refuse.
  if (size < static_cast<ssize_t>(XATTR_CAPS_SZ_1)) return false;
  // A version 1 attribute holds only the low 32 permitted bits; version 2 adds the high 32 in its
  // second data entry.
  const std::uint64_t permitted =
      caps.data[0].permitted |
      (size >= static_cast<ssize_t>(XATTR_CAPS_SZ_2) ? std::uint64_t{caps.data[1].permitted} << 32
                                                     : 0);
  for (int cap = 0; cap < 64; ++cap)
    if ((permitted >> cap & 1) && prctl(PR_CAPBSET_READ, cap) == 0) return true;
  return false;
}

// The value of the first NAME= entry, or empty when the name is absent.
std::string env_value(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& e : env)
    if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
  return {};
}

// A method of KWin's on the bus; its reply, or none (the error said on standard error).
GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* args, const char* reply, GUnixFDList* fds = nullptr) {
  GError* error = nullptr;
  GVariant* out = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.kde.KWin", path, interface, method, args, G_VARIANT_TYPE(reply),
      G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, fds, nullptr, nullptr, &error);
  // GDBus fills error on failure; it is reported and freed here, and the caller gets null to
  // check.
  if (!out) {
    std::fprintf(stderr, "KWin's %s failed: %s\n", method, error->message);
    g_error_free(error);
  }
  return out;
}

}  // namespace

KwinDesktop::KwinDesktop(DesktopSession& session)
    : session_(session), log_(session.root() / "kwin.log") {
  GError* error = nullptr;
  // The address comes from the session's environment; an empty or wrong one fails the connection
  // and the constructor throws.
  bus_ = g_dbus_connection_new_for_address_sync(
      env_value(session.env(), "DBUS_SESSION_BUS_ADDRESS").c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus_) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("no session bus for KWin: " + message);
  }
}

KwinDesktop::~KwinDesktop() {
  kwin_.reset();
  if (bus_) g_object_unref(bus_);
}

void KwinDesktop::start(const std::string& command, const std::vector<std::string>& env) {
  // Appended with >>, so output from an earlier start stays in the same log that script() reads.
  kwin_ = std::make_unique<Child>(
      std::vector<std::string>{"sh", "-c", command + " >>'" + log_.string() + "' 2>&1"}, env);
}

void KwinDesktop::stop() {
  kwin_.reset();
}

bool KwinDesktop::ended() {
  // Polls without waiting; kwin_ is null until start() has run.
  return kwin_->wait_exit(0ms).has_value();
}

std::string KwinDesktop::log() const {
  return read_file(log_);
}

std::optional<std::vector<std::string>> KwinDesktop::script(const std::string& body) {
  // print() writes "js: " and its text on KWin's standard error.
  const std::string tag = "lirra-script-" + std::to_string(++scripts_);
  const fs::path file = session_.root() / (tag + ".js");
  // The body runs inside a function with out() defined; a thrown error is printed as "failed"
  // followed by the error, and the end marker is printed either way, so the reader sees where the
  // script's lines stop.
  std::ofstream(file) << "(function () {\nfunction out(text) { print('" << tag
                      << " ' + text); }\ntry {\n"
                      << body << "\n} catch (e) { print('" << tag << " failed ' + e); }\nprint('"
                      << tag << " end');\n})();\n";
  GVariant* loaded = call(bus_, "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", file.c_str(), tag.c_str()), "(i)");
  if (!loaded) return std::nullopt;
  int id = -1;
  g_variant_get(loaded, "(i)", &id);
  g_variant_unref(loaded);
  // A negative id is taken as not loaded.
  if (id < 0) return std::nullopt;
  if (GVariant* ran = call(bus_, ("/" + std::to_string(id)).c_str(), "org.kde.kwin.Script", "run",
                           nullptr, "()"))
    g_variant_unref(ran);
  const std::string prefix = "js: " + tag + " ";
  std::vector<std::string> lines;
  bool ended = false, failed = false;
  // Rereads the whole log on each pass until the end marker shows up or the call limit passes;
  // lines from a timed-out pass are kept for the message below.
  eventually(
      [&] {
        lines.clear();
        std::stringstream in(log());
        for (std::string l; std::getline(in, l);) {
          if (!l.starts_with(prefix)) continue;
          const std::string text = l.substr(prefix.size());
          // A "failed" line is collected too, so on failure the last line before the end is the
          // error text printed below.
          ended = text == "end";
          failed = failed || text.starts_with("failed ");
          if (ended) break;
          lines.push_back(text);
        }
        return ended;
      },
      std::chrono::milliseconds(kCallLimitMs));
  // Unloaded whether or not the script finished.
  if (GVariant* gone = call(bus_, "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                            g_variant_new("(s)", tag.c_str()), "(b)"))
    g_variant_unref(gone);
  if (!ended || failed) {
    std::fprintf(stderr, "KWin's script %s did not run: %s\n", file.c_str(),
                 lines.empty() ? "no end" : lines.back().c_str());
    return std::nullopt;
  }
  return lines;
}

std::optional<Box> KwinDesktop::work_area() {
  const auto lines = script(
      "var a = workspace.clientArea(KWin.PlacementArea, workspace.activeScreen, "
      "workspace.currentDesktop);\nout([a.x, a.y, a.width, a.height].join(' '));");
  Box area;
  // Exactly one line of four integers: "0 0 1920 1080" gives Box{0, 0, 1920, 1080}; anything else
  // gives none.
  if (!lines || lines->size() != 1 ||
      !(std::istringstream(lines->front()) >> area.x >> area.y >> area.w >> area.h))
    return std::nullopt;
  return area;
}

std::vector<KwinWindow> KwinDesktop::windows() {
  // Windows come out from the bottom of the stack up; each line holds the frame, three 0/1 flags,
  // and the caption last because it may contain spaces.
  const auto lines = script(
      "var list = workspace.clientList();\n"
      "list.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });\n"
      "for (var i = 0; i < list.length; ++i) {\n"
      "  var w = list[i], g = w.frameGeometry;\n"
      "  out([g.x, g.y, g.width, g.height, workspace.activeClient === w ? 1 : 0,\n"
      "       w.keepAbove ? 1 : 0, w.fullScreen ? 1 : 0, w.caption].join(' '));\n"
      "}");
  std::vector<KwinWindow> out;
  // A script that failed gives an empty list, the same as no windows.
  for (const auto& l : lines.value_or(std::vector<std::string>{})) {
    std::istringstream in(l);
    KwinWindow w;
    in >> w.frame.x >> w.frame.y >> w.frame.w >> w.frame.h >> w.active >> w.keep_above >>
        w.full_screen;
    // The rest of the line, spaces included, once the separating space is skipped.
    std::getline(in >> std::ws, w.caption);
    out.push_back(w);
  }
  return out;
}

namespace {

// kwin_wayland on a virtual output. The program it starts (once Xwayland is up, DISPLAY naming it)
// writes that display down, then waits on its input, which ends with KWin.
class KwinWayland final : public KwinDesktop {
 public:
  explicit KwinWayland(DesktopSession& session) : KwinDesktop(session) {
    auto binary = installed("kwin_wayland");
    if (!binary) throw DesktopUnavailable("kwin_wayland is not installed (scripts/setup)");
    if (exec_refused(*binary)) {
      // A copy carries no capability: the kernel runs it as any other program.
      const fs::path copy = session.root() / "kwin_wayland";
      std::error_code ec;
      fs::copy_file(*binary, copy, ec);
      if (ec || exec_refused(copy))
        throw DesktopUnavailable(
            "the kernel refuses to run " + binary->string() +
            " (its file capability) and no copy could be made: " + ec.message());
      binary = copy;
    }
    // The pid and the counter keep socket names apart across processes and across desktops in this
    // one.
    static int count = 0;
    socket_ = "lirra-kwin-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    const fs::path started = session.root() / "kwin-started", display = started.string() + ".x";
    std::ofstream(started) << "#!/bin/sh\necho \"$DISPLAY\" >'" << display.string()
                           << "'\nexec cat\n";
    fs::permissions(started, fs::perms::owner_all);
    std::vector<std::string> env = session.env();
    env.insert(env.end(), {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                           "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "WAYLAND_DISPLAY"});
    start("exec '" + binary->string() + "' --virtual --width " + std::to_string(kWidth) +
              " --height " + std::to_string(kHeight) + " --xwayland --socket " + socket_ +
              " --no-lockscreen '" + started.string() + "'",
          env);
    // Done once the file's first line begins with ':' or KWin has exited; an empty or half-written
    // read fails the check and is read again on the next pass.
    if (!eventually([&] {
          std::ifstream in(display);
          return (std::getline(in, x_display_) && x_display_.starts_with(":")) || ended();
        }) ||
        !x_display_.starts_with(":"))
      throw std::runtime_error("kwin_wayland did not start: " + log());
    // Made only once both display names are known, since it connects as a client of this
    // compositor.
    input_ = std::make_unique<VirtualInput>(client_env(), kWidth, kHeight);
  }

  std::vector<std::string> client_env() const override {
    std::vector<std::string> env = session_.env();
    env.insert(env.end(), {"WAYLAND_DISPLAY=" + socket_, "DISPLAY=" + x_display_,
                           "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=KDE"});
    return env;
  }
  bool has_x() const override { return true; }
  bool has_wayland() const override { return true; }
  void click(int x, int y) override { input_->click(x, y); }
  void tap(int x, int y) override { input_->tap(x, y); }
  void drag(int x0, int y0, int x1, int y1) override { input_->drag(x0, y0, x1, y1); }

  // CaptureArea writes the raw pixels to a pipe, the reply only once they are all written.
  Image screenshot() override {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    std::vector<std::uint8_t> data;
    // Drained on its own thread during the blocking call: a whole 1920 x 1080 screen at 4 bytes a
    // pixel is far larger than a pipe's buffer, so with no reader KWin could not finish writing.
    std::thread reader([&] {
      std::uint8_t chunk[1 << 16];
      for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        data.insert(data.end(), chunk, chunk + n);
    });
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GVariant* reply =
        call(bus(), "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
             g_variant_new("(iiuua{sv}h)", 0, 0, static_cast<guint32>(kWidth),
                           static_cast<guint32>(kHeight), &options, 0),
             "(a{sv})", fds);
    g_object_unref(fds);  // the last write end: the reader sees the end
    reader.join();
    close(ends[0]);
    if (!reply) return {};
    GVariant* results = g_variant_get_child_value(reply, 0);
    guint32 width = 0, height = 0, stride = 0, format = 0;
    g_variant_lookup(results, "width", "u", &width);
    g_variant_lookup(results, "height", "u", &height);
    g_variant_lookup(results, "stride", "u", &stride);
    g_variant_lookup(results, "format", "u", &format);
    g_variant_unref(results);
    g_variant_unref(reply);
    // Qt's 32-bit formats (RGB32, ARGB32, premultiplied ARGB32): blue, green, red, alpha in memory.
    if (format < 4 || format > 6 || data.size() < std::size_t{stride} * height) return {};
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (guint32 y = 0; y < height; ++y)
      for (guint32 x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          rgb[(std::size_t{y} * width + x) * 3 + c] = data[std::size_t{y} * stride + x * 4 + 2 - c];
    return Image::of_rgb(static_cast<int>(width), static_cast<int>(height), std::move(rgb));
  }

 private:
  std::string socket_, x_display_;
  std::unique_ptr<VirtualInput> input_;
};

// kwin_x11 as the window manager and compositor of an Xvfb.
class KwinX11 final : public KwinDesktop {
 public:
  explicit KwinX11(DesktopSession& session) : KwinDesktop(session) {
    if (!installed("kwin_x11"))
      throw DesktopUnavailable("kwin_x11 is not installed (scripts/setup)");
    std::vector<std::string> env = session.env();
    env.push_back("DISPLAY=" + x_.display());
    start("exec kwin_x11 --replace", env);
    // Done once a window manager's check window names the root, or once kwin_x11 has exited, which
    // then fails at once instead of after the whole wait.
    if (!eventually([&] { return x_managed(x_.display()) || ended(); }) || ended())
      throw std::runtime_error("kwin_x11 did not manage the X display: " + log());
  }
  // The member x_ is destroyed before the base destructor runs, so KWin is stopped here to end it
  // before its X server.
  ~KwinX11() override { stop(); }

  std::vector<std::string> client_env() const override {
    std::vector<std::string> env = session_.env();
    env.insert(env.end(),
               {"DISPLAY=" + x_.display(), "XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=KDE"});
    return env;
  }
  bool has_x() const override { return true; }
  bool has_wayland() const override { return false; }
  void click(int x, int y) override { x_click(x_.display(), x, y); }
  void tap(int x, int y) override { x_tap(x_.display(), x, y); }
  void drag(int x0, int y0, int x1, int y1) override { x_drag(x_.display(), x0, y0, x1, y1); }
  Image screenshot() override { return x_screenshot(x_.display(), session_.root()); }

 private:
  Xvfb x_;
};

}  // namespace

std::unique_ptr<KwinDesktop> start_kwin_wayland(DesktopSession& session) {
  return std::make_unique<KwinWayland>(session);
}

std::unique_ptr<KwinDesktop> start_kwin_x11(DesktopSession& session) {
  return std::make_unique<KwinX11>(session);
}

}  // namespace lirra::testing
