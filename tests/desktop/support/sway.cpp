/*
 * Starts sway under its own unprivileged user in a folder only that user may enter, waits for its
 * IPC and Wayland sockets, learns Xwayland's display by having sway write $DISPLAY to a file, lets
 * this process's user into Xwayland, then attaches virtual input. Every swaymsg call goes through
 * run, which keeps the tool's output only when it exits 0. views parses get_tree's JSON
 * recursively. The constructor's order matters: msg needs swaysock_, and VirtualInput needs
 * client_env, which needs wayland_ and x_display_.
 */
#include "desktop/support/sway.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "json/reader.h"

namespace lirra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// kWidth and kHeight set both sway's output and the virtual pointer's range, so a point on screen
// is a point the pointer can reach.
constexpr const char* kUser = "lirra-desktop";
constexpr int kWidth = 1920, kHeight = 1080;

// Runs argv to its end; its output, or none when it failed.
std::optional<std::string> run(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env = {}) {
  // Lines are gathered until none comes within kHangLimit. A missing exit status or a nonzero one
  // both give none, so a hung tool counts as failed.
  Child child(argv, env);
  std::string out;
  while (auto line = child.read_line(kHangLimit)) out += *line + "\n";
  const auto status = child.wait_exit(kHangLimit);
  if (!status || *status != 0) return std::nullopt;
  return out;
}

// argv run as the desktop's user.
std::vector<std::string> as_user(std::vector<std::string> argv) {
  // For example, as_user({"xhost"}) gives setpriv --reuid=lirra-desktop --regid=lirra-desktop
  // --clear-groups -- xhost.
  std::vector<std::string> out{"setpriv", std::string("--reuid=") + kUser,
                               std::string("--regid=") + kUser, "--clear-groups", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::optional<fs::path> first_socket(const fs::path& dir, const std::string& prefix) {
  // Errors while listing or checking entries are swallowed and give none. With several matches,
  // the one kept depends on directory order.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_socket(ec) && e.path().filename().string().starts_with(prefix)) return e.path();
  return std::nullopt;
}

// The windows of `swaymsg -t get_tree`: every container that holds a client.
struct TreeReader {
  json::Reader& r;
  std::vector<SwayView>& out;

  // Copies x, y, width and height into the Box, narrowed to int, and skips any other key.
  bool rect(Box& into) {
    return r.read_struct(
        "rect",
        [&](std::string_view key) {
          int* field = key == "x"        ? &into.x
                       : key == "y"      ? &into.y
                       : key == "width"  ? &into.w
                       : key == "height" ? &into.h
                                         : nullptr;
          std::int64_t v = 0;
          if (!field) return r.skip_member();
          if (!r.member_value() || !r.read_i64(v)) return false;
          *field = static_cast<int>(v);
          return true;
        },
        [] { return true; });
  }

  // A JSON null stores an empty string.
  bool text(std::string& into) {
    std::optional<std::string> v;
    if (!r.member_value() || !r.read_optional(v, [&](std::string& s) { return r.read_string(s); }))
      return false;
    into = v.value_or("");
    return true;
  }

  // floating comes from the array the node was found in. A node counts as a client only when it
  // has a "pid" key.
  bool node(bool floating) {
    SwayView v;
    v.floating = floating;
    bool client = false;
    const bool read = r.read_struct(
        "node",
        [&](std::string_view key) {
          if (key == "name") return text(v.name);
          if (key == "rect") return r.member_value() && rect(v.rect);
          if (key == "focused") return r.member_value() && r.read_bool(v.focused);
          if (key == "pid") {
            client = true;
            return r.skip_member();
          }
          if (key == "nodes" || key == "floating_nodes") {
            const bool f = key == "floating_nodes";
            return r.member_value() && r.read_array([&] { return node(f); });
          }
          return r.skip_member();
        },
        [] { return true; });
    // The push waits until the whole struct, nested nodes included, has been read, so children
    // enter out before their parent.
    if (read && client) out.push_back(v);
    return read;
  }
};

}  // namespace

SwayDesktop::SwayDesktop(DesktopSession& session) : session_(session) {
  const passwd* user = getpwnam(kUser);
  if (!user)
    throw std::runtime_error(std::string("the user ") + kUser + " is missing: run scripts/setup");
  // sway's folder inside the session's, which its user may pass through but not read.
  dir_ = session.root() / "sway";
  fs::create_directory(dir_);
  // 0711 lets sway's user pass through the session root to dir_ without listing it.
  chmod(session.root().c_str(), 0711);
  const fs::path config = dir_ / "config", log = dir_ / "sway.log";
  std::ofstream(config) << "output * resolution " << kWidth << "x" << kHeight << " position 0 0\n"
                        << "xwayland force\n"
                        // Nothing of sway's own on screen: screenshots show the windows alone.
                        << "default_border none\ndefault_floating_border none\n"
                        // Windows stack as on the other desktops, the newest on top, each at its
                        // own size, rather than sharing the screen as tiles.
                        << "for_window [title=\".*\"] floating enable\n";
  // The folder and config go to sway's user first; only then does 0700 shut everyone else out of
  // dir_.
  for (const auto& p : {dir_, config})
    if (chown(p.c_str(), user->pw_uid, user->pw_gid) != 0)
      throw std::runtime_error("cannot hand " + p.string() + " to " + kUser);
  chmod(dir_.c_str(), 0700);
  // Made by sway's user, the X socket folder would keep other users' X servers out of it.
  if (!fs::exists("/tmp/.X11-unix")) {
    fs::create_directory("/tmp/.X11-unix");
    // 01777 makes the folder world-writable but sticky, so each user can remove only their own
    // sockets.
    chmod("/tmp/.X11-unix", 01777);
  }

  std::vector<std::string> env = session.env();
  env.insert(env.end(), {"XDG_RUNTIME_DIR=" + dir_.string(), "HOME=" + dir_.string(),
                         "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                         "WLR_LIBINPUT_NO_DEVICES=1", "SWAYSOCK", "I3SOCK", "WAYLAND_SOCKET"});
  // The paths travel as $0 and $1 rather than inside the command text, so quotes in them cannot
  // break it. The log is appended to.
  sway_ = std::make_unique<Child>(
      as_user({"sh", "-c", "exec sway -c \"$0\" >>\"$1\" 2>&1", config.string(), log.string()}),
      env);
  // An early exit also ends the wait. A successful get_version shows that the IPC socket answers,
  // not just that it exists.
  const bool up = eventually([&] {
    if (sway_->wait_exit(0ms)) return true;
    auto ipc = first_socket(dir_, "sway-ipc.");
    auto wayland = first_socket(dir_, "wayland-");
    if (!ipc || !wayland) return false;
    swaysock_ = ipc->string();
    wayland_ = wayland->string();
    return msg({"-t", "get_version"}).has_value();
  });
  // The check is repeated here to tell a sway that exited from one that came up.
  if (!up || sway_->wait_exit(0ms))
    throw std::runtime_error("sway did not start, see " + log.string());

  // sway names its Xwayland's display to what it starts (Xwayland is no child of it).
  const fs::path display = dir_ / "display";
  // swaymsg returns nothing of what the exec'd command prints, so the display name goes through a
  // file.
  if (!msg({"exec", "echo \"$DISPLAY\" >" + display.string()}))
    throw std::runtime_error("sway runs no commands");
  // The result of the wait is not used. The starts_with check below also rejects an empty line
  // left by an unset DISPLAY.
  eventually([&] {
    std::ifstream in(display);
    return std::getline(in, x_display_) && x_display_.starts_with(":");
  });
  if (!x_display_.starts_with(":")) throw std::runtime_error("sway has no Xwayland");
  // Xwayland admits its own user alone; the tests' programs run as this process's.
  const std::string me = getpwuid(geteuid())->pw_name;
  // This is retried until Xwayland accepts connections. It runs as sway's user, because only that
  // user is admitted so far.
  if (!eventually([&] {
        return run(as_user({"env", "DISPLAY=" + x_display_, "xhost", "+si:localuser:" + me}))
            .has_value();
      }))
    throw std::runtime_error("Xwayland did not admit " + me);

  // This comes last: it needs the Wayland socket from client_env and a running compositor.
  input_ = std::make_unique<VirtualInput>(client_env(), kWidth, kHeight);
}

SwayDesktop::~SwayDesktop() {
  // Input goes first, while the compositor it is attached to still runs.
  input_.reset();
  sway_.reset();
}

std::vector<std::string> SwayDesktop::client_env() const {
  std::vector<std::string> env = session_.env();
  env.insert(env.end(),
             {"WAYLAND_DISPLAY=" + wayland_, "DISPLAY=" + x_display_, "SWAYSOCK=" + swaysock_,
              "XDG_SESSION_TYPE=wayland", "XDG_CURRENT_DESKTOP=sway"});
  return env;
}

std::optional<std::string> SwayDesktop::msg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), args.begin(), args.end());
  // swaymsg gets only SWAYSOCK, none of the session's variables.
  return run(argv, {"SWAYSOCK=" + swaysock_});
}

std::vector<SwayView> SwayDesktop::views() const {
  std::vector<SwayView> out;
  // If swaymsg fails, the list is empty.
  if (auto tree = msg({"-t", "get_tree", "--raw"})) {
    json::Reader r(*tree);
    TreeReader{r, out}.node(false);
  }
  return out;
}

Image SwayDesktop::screenshot() {
  const fs::path file = session_.root() / "screen.png";
  std::error_code ec;
  // The old screenshot is removed first, so a failed grim cannot leave a stale image to load. A
  // failed grim returns an empty Image.
  fs::remove(file, ec);
  if (!run({"grim", file.string()}, client_env())) return {};
  return Image::load(file);
}

std::unique_ptr<Desktop> start_sway(DesktopSession& session) {
  return std::make_unique<SwayDesktop>(session);
}

}  // namespace lirra::testing
