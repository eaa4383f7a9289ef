/*
 * Starts and drives a private headless sway desktop for tests. The constructor builds a temporary
 * folder holding a runtime folder handed to the desktop user, a client folder and a config. It
 * then starts a session bus, runs sway through setpriv as that user, asks sway for its Xwayland
 * display, opens that display to this process's user and starts the virtual pointer. The order
 * matters: the bus address goes into sway's environment, msg needs swaysock_ set, and client_env
 * needs the Wayland socket and x_display_ before the pointer or any later client starts. views
 * parses swaymsg's get_tree JSON with TreeReader, and screenshot has grim write a PPM that
 * read_ppm reads back.
 */
#include "desktop/sway.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "json/reader.h"
#include "support/hang_limit.h"

namespace lirra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Account every process of sway runs as. The constructor looks it up with getpwnam and throws when
// it is absent.
constexpr const char* kUser = "lirra-desktop";

// Runs argv to its end; its output, or none when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env = {}) {
  // Every line is read until read_line yields none, and only then is the exit awaited. A nonzero
  // status, or no exit seen within kHangLimit, gives nullopt, while a successful run that prints
  // nothing gives an empty string.
  Child child(argv, env);
  std::string out;
  while (auto line = child.read_line(kHangLimit)) out += *line + "\n";
  const auto status = child.wait_exit(kHangLimit);
  if (!status || *status != 0) return std::nullopt;
  return out;
}

// The argument list that runs argv as the desktop's user.
std::vector<std::string> as_user(std::vector<std::string> argv) {
  // setpriv sets both real and effective uid and gid to kUser and drops supplementary groups, and
  // the trailing -- keeps argv's own options from being taken as setpriv's. For example, {"xhost",
  // "+"} becomes setpriv --reuid=lirra-desktop --regid=lirra-desktop --clear-groups -- xhost +.
  std::vector<std::string> out{"setpriv", std::string("--reuid=") + kUser,
                               std::string("--regid=") + kUser, "--clear-groups", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

// Returns the first entry, in directory order, whose name has both the prefix and the suffix. It
// is used for sway's IPC socket, whose middle part is not known in advance. A missing or
// unreadable dir sets ec and yields an end iterator, so the result is nullopt instead of an
// exception.
std::optional<fs::path> first_match(const fs::path& dir, const std::string& prefix,
                                    const std::string& suffix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename();
    if (name.starts_with(prefix) && name.ends_with(suffix)) return e.path();
  }
  return std::nullopt;
}

// The compositor's Wayland socket in its runtime folder (not the lock file beside it).
std::optional<fs::path> wayland_socket(const fs::path& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_socket(ec) && e.path().filename().string().starts_with("wayland-")) return e.path();
  return std::nullopt;
}

// Walks sway's get_tree JSON recursively with one shared Reader and appends a SwayView to out for
// each window node. Because r is a single cursor, each key callback must consume exactly its
// member, either by reading the value or by calling skip_member.
struct TreeReader {
  json::Reader& r;
  std::vector<SwayView>& out;

  // Only x, y, width and height are kept, and every other key of the object is skipped. Each
  // number is read as 64-bit and then narrowed to int.
  bool rect(Rect& into) {
    return r.read_struct(
        "rect",
        [&](std::string_view key) {
          // Chooses the field the key names, or null for any key Rect does not hold.
          int* field = key == "x"        ? &into.x
                       : key == "y"      ? &into.y
                       : key == "width"  ? &into.width
                       : key == "height" ? &into.height
                                         : nullptr;
          if (!field) return r.skip_member();
          std::int64_t v = 0;
          if (!r.member_value() || !r.read_i64(v)) return false;
          *field = static_cast<int>(v);
          return true;
        },
        [] { return true; });
  }

  // Accepts either a string or JSON null, and null becomes the empty string. A key that never
  // appears leaves into untouched, at its default.
  bool text(std::string& into) {
    std::optional<std::string> v;
    if (!r.member_value() || !r.read_optional(v, [&](std::string& s) { return r.read_string(s); }))
      return false;
    into = v.value_or("");
    return true;
  }

  // Reads one node and recurses through nodes and floating_nodes. floating comes from the list the
  // node sat in, so children of a floating node's own nodes list get false again.
  bool node(bool floating) {
    SwayView v;
    std::string type;
    v.floating = floating;
    // A view is only judged after the whole object is read, because type, pid and the other
    // members can come in any order.
    const bool read = r.read_struct(
        "node",
        [&](std::string_view key) {
          if (key == "type") return text(type);
          if (key == "name") return text(v.name);
          if (key == "shell") return text(v.shell);
          if (key == "rect") return r.member_value() && rect(v.rect);
          if (key == "focused") return r.member_value() && r.read_bool(v.focused);
          if (key == "visible") {
            std::optional<bool> b;
            if (!r.member_value() || !r.read_optional(b, [&](bool& x) { return r.read_bool(x); }))
              return false;
            // A null visible counts as not visible.
            v.visible = b.value_or(false);
            return true;
          }
          if (key == "pid") {
            std::int64_t pid = 0;
            if (!r.member_value() || !r.read_i64(pid)) return false;
            v.pid = static_cast<pid_t>(pid);
            return true;
          }
          // Children are read by the same routine, so the root, output and workspace levels are
          // walked but only qualifying containers are kept. Children are appended during the
          // recursion, so a parent always follows its children in out.
          if (key == "nodes" || key == "floating_nodes") {
            const bool f = key == "floating_nodes";
            return r.member_value() && r.read_array([&] { return node(f); });
          }
          return r.skip_member();
        },
        [] { return true; });
    // Only con and floating_con nodes with a nonzero pid count as windows; a split container has
    // no pid and is dropped. A node whose read failed is not appended, but views added by its
    // children earlier stay.
    if (read && (type == "con" || type == "floating_con") && v.pid) out.push_back(v);
    return read;
  }
};

}  // namespace

// The header is read with >>, which skips white space between fields, and then get() consumes the
// single byte that separates the header from the pixels. An unopenable file leaves magic empty, so
// it fails the check below.
std::optional<Image> read_ppm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, max = 0;
  in >> magic >> width >> height >> max;
  if (magic != "P6" || max != 255 || width <= 0 || height <= 0) return std::nullopt;
  in.get();
  // The product is formed in size_t, so width * height * 3 cannot overflow int. For 1920x1080 that
  // is 6,220,800 bytes.
  Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  in.read(reinterpret_cast<char*>(image.rgb.data()),
          static_cast<std::streamsize>(image.rgb.size()));
  // A file shorter than the header promises leaves the stream failed, and the result is nullopt
  // instead of a partly zeroed image.
  if (!in) return std::nullopt;
  return image;
}

Sway::Sway() {
  const passwd* user = getpwnam(kUser);
  if (!user)
    throw std::runtime_error(std::string("the user ") + kUser + " is missing: run scripts/setup");
  // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created folder's path.
  char tmpl[] = "/tmp/lirra-sway-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // 0755 lets kUser enter the folder this process owns and reach the config and its own runtime
  // folder.
  chmod(dir_.c_str(), 0755);
  // sway's own runtime folder, and one for its clients run as this process's user.
  const fs::path run_dir = dir_ / "run", client_dir = dir_ / "client";
  fs::create_directory(run_dir);
  fs::create_directory(client_dir);
  // Both runtime folders are private to their owner. Only run is handed to kUser, so sway can
  // create its sockets there, while client stays with this process for the clients.
  chmod(run_dir.c_str(), 0700);
  chmod(client_dir.c_str(), 0700);
  if (chown(run_dir.c_str(), user->pw_uid, user->pw_gid) != 0)
    throw std::runtime_error("cannot hand the runtime folder to " + std::string(kUser));
  const fs::path config = dir_ / "config";
  // The output is kWidth x kHeight at 0,0, so view rects, pointer positions and screenshot pixels
  // all share one 1920x1080 space.
  std::ofstream(config) << "output * resolution " << kWidth << "x" << kHeight << " position 0 0\n"
                        << "xwayland force\n"
                        // Nothing of sway's own on screen: screenshots show the windows alone.
                        << "default_border none\ndefault_floating_border none\n";
  // sway reads this file as kUser, who does not own it.
  chmod(config.c_str(), 0644);
  // Made by its user, the X socket folder would keep every other user's X server out of it.
  if (!fs::exists("/tmp/.X11-unix")) {
    fs::create_directory("/tmp/.X11-unix");
    // 01777 is world-writable with the sticky bit, so any user's X server can create its socket
    // there but cannot remove another user's.
    chmod("/tmp/.X11-unix", 01777);
  }

  // With --print-address=1, the daemon writes its address to stdout. The first line read is that
  // address, which is passed to sway and to every client.
  bus_ = std::make_unique<Child>(std::vector<std::string>{
      "dbus-daemon", "--session", "--nofork", "--nopidfile",
      "--address=unix:path=" + (dir_ / "bus").string(), "--print-address=1"});
  auto address = bus_->read_line(kHangLimit);
  if (!address) throw std::runtime_error("the session bus did not start");
  bus_address_ = *address;

  // $0 and $1 keep the config and log paths out of the shell text, and exec makes sh replace
  // itself with sway, so all of sway's output lands in sway.log.
  sway_ = std::make_unique<Child>(
      as_user({"sh", "-c", "exec sway -c \"$0\" >\"$1\" 2>&1", config.string(),
               (run_dir / "sway.log").string()}),
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + run_dir.string(), "HOME=" + dir_.string(),
                               "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                               "WLR_LIBINPUT_NO_DEVICES=1", "DISPLAY", "WAYLAND_DISPLAY",
                               "WAYLAND_SOCKET", "SWAYSOCK", "I3SOCK", "XDG_CONFIG_HOME",
                               "DBUS_SESSION_BUS_ADDRESS=" + bus_address_});
  std::optional<fs::path> sock;
  // Each attempt first checks whether sway has exited; if so it returns true to stop waiting, and
  // the check just after catches the exit. Otherwise sway counts as up only once the IPC socket
  // exists, get_version is answered and the Wayland socket is present.
  const bool up = eventually(
      [&] {
        if (sway_->wait_exit(0ms)) return true;
        sock = first_match(run_dir, "sway-ipc.", ".sock");
        if (!sock) return false;
        // Set before msg is called, because msg passes swaysock_ as SWAYSOCK.
        swaysock_ = sock->string();
        return msg({"-t", "get_version"}).has_value() && wayland_socket(run_dir).has_value();
      },
      kHangLimit);
  if (!up || sway_->wait_exit(0ms))
    throw std::runtime_error("sway did not start; its log: " + (run_dir / "sway.log").string());

  // sway names its Xwayland's display to what it starts; Xwayland itself is no child of it.
  const fs::path display_file = run_dir / "display";
  // The command runs inside sway, so its DISPLAY is the one sway set for its Xwayland, and the
  // file records that value.
  if (!msg({"exec", "echo \"$DISPLAY\" >" + display_file.string()}))
    throw std::runtime_error("sway runs no commands");
  // The exec finishes on sway's own time, so the file is read again until its first line starts
  // with ':'. An empty or missing file keeps the wait going.
  eventually([&] {
    std::ifstream in(display_file);
    return std::getline(in, x_display_) && x_display_.starts_with(":");
  });
  if (!x_display_.starts_with(":")) throw std::runtime_error("sway has no Xwayland");
  // Xwayland admits its own user only; the clients run as this process's.
  const std::string me = getpwuid(geteuid())->pw_name;
  const bool admitted = eventually(
      [&] {
        // xhost runs as kUser, who owns the X server, and adds a localuser entry for this
        // process's user. Each attempt is a fresh xhost run, and a failing one simply counts as
        // not yet admitted.
        return run(as_user({"env", "DISPLAY=" + x_display_, "xhost", "+si:localuser:" + me}))
            .has_value();
      },
      kHangLimit);
  if (!admitted) throw std::runtime_error("Xwayland did not admit " + me);

  // The pointer helper starts like any other client, with client_env, and gets the output size as
  // its arguments.
  pointer_ = std::make_unique<Child>(
      std::vector<std::string>{LIRRA_DESKTOP_POINTER, std::to_string(kWidth),
                               std::to_string(kHeight)},
      client_env());
  // Construction completes only once the helper prints a line starting with ready.
  if (!pointer_->wait_for_prefix("ready")) throw std::runtime_error("no virtual pointer");
}

// The pointer client stops first, then sway, then the bus both were using. Only after that is the
// folder, with its sockets and log, removed, and ec keeps a failed removal from throwing out of
// the destructor.
Sway::~Sway() {
  pointer_.reset();
  sway_.reset();
  bus_.reset();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The Wayland socket is looked up anew on each call, and if none is found WAYLAND_DISPLAY is set
// empty. XDG_RUNTIME_DIR points at the client folder this process owns, not at sway's run folder,
// which is private to kUser.
std::vector<std::string> Sway::client_env() const {
  const auto socket = wayland_socket(dir_ / "run");
  return {"WAYLAND_DISPLAY=" + (socket ? socket->string() : std::string()),
          "DISPLAY=" + x_display_,
          "XDG_RUNTIME_DIR=" + (dir_ / "client").string(),
          "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
          "SWAYSOCK=" + swaysock_,
          "GDK_BACKEND",
          "WAYLAND_SOCKET",
          "NO_AT_BRIDGE=1"};
}

// swaymsg finds sway only through SWAYSOCK here. A nonzero exit or a hang past kHangLimit gives
// nullopt, as in run.
std::optional<std::string> Sway::msg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, {"SWAYSOCK=" + swaysock_});
}

// node's result is not checked, so a malformed tree yields whatever views were appended before the
// failure, and a failed query yields an empty list.
std::vector<SwayView> Sway::views() const {
  std::vector<SwayView> out;
  auto tree = msg({"-t", "get_tree", "--raw"});
  if (!tree) return out;
  json::Reader r(*tree);
  TreeReader{r, out}.node(false);
  return out;
}

// Each call fetches a fresh tree, and when two windows share a title the first in views order is
// returned.
std::optional<SwayView> Sway::view(const std::string& name) const {
  for (auto& v : views())
    if (v.name == name) return v;
  return std::nullopt;
}

// Each command is one line to the helper, which answers with a line starting with ok. Without that
// answer the call throws a message built from the line, such as "the pointer did not press".
void Sway::pointer(const std::string& line) {
  pointer_->send(line);
  if (!pointer_->wait_for_prefix("ok")) throw std::runtime_error("the pointer did not " + line);
}

void Sway::pointer_to(int x, int y) {
  pointer("move " + std::to_string(x) + " " + std::to_string(y));
}
void Sway::press() {
  pointer("press");
}
void Sway::release() {
  pointer("release");
}
// A mouse reaches a point through others. Xwayland places its pointer by motion alone: a window
// entered in one jump would get the press at its corner.
void Sway::click(int x, int y) {
  // The pointer steps one pixel left of the target, or one pixel right when x is 0, before
  // arriving. For example, click(450, 550) moves to (449, 550) and then to (450, 550).
  pointer_to(x > 0 ? x - 1 : x + 1, y);
  pointer_to(x, y);
  press();
  release();
}

// grim runs as this process's user with client_env, so it reaches sway through WAYLAND_DISPLAY.
// Each shot overwrites the same screen.ppm in the folder.
std::optional<Image> Sway::screenshot() const {
  const fs::path file = dir_ / "screen.ppm";
  std::vector<std::string> env = client_env();
  if (!run({"grim", "-t", "ppm", file.string()}, env)) return std::nullopt;
  return read_ppm(file);
}

}  // namespace lirra::testing
