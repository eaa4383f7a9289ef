// A headless sway desktop of a test's own: sway 1.7 runs as the unprivileged user lirra-desktop
// (it refuses root; scripts/setup creates the user), on one 1920 x 1080 output with the pixman
// renderer, with its own runtime folder, a session bus of its own and Xwayland started at once and
// open to this process's user. Headless sway has no input device: a virtual pointer on its seat
// moves and clicks like a mouse. Everything it starts ends with it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/support/child.h"

namespace lirra::testing {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// A window as sway's tree shows it.
struct SwayView {
  std::string name;   // its title
  std::string shell;  // "xdg_shell" or "xwayland"
  pid_t pid = 0;
  Rect rect;
  bool focused = false;
  bool visible = false;
  bool floating = false;
};

// RGB pixels, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
};

// A PPM (P6, 8 bits) as grim and ImageMagick write it; none when the file is not one.
std::optional<Image> read_ppm(const std::filesystem::path& file);

class Sway {
 public:
  static constexpr int kWidth = 1920, kHeight = 1080;

  Sway();  // throws std::runtime_error when the desktop does not come up
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // The environment of a client of this desktop: its Wayland socket, its Xwayland display, a
  // runtime folder and the session bus. A client run with GDK_BACKEND=x11 goes through Xwayland.
  std::vector<std::string> client_env() const;
  std::string x_display() const { return x_display_; }

  // swaymsg's output, or none when it failed.
  std::optional<std::string> msg(const std::vector<std::string>& args) const;
  std::vector<SwayView> views() const;
  std::optional<SwayView> view(const std::string& name) const;

  // The pointer, through the virtual device.
  void pointer_to(int x, int y);
  void press();
  void release();
  void click(int x, int y);

  // What the output shows now.
  std::optional<Image> screenshot() const;

  const std::filesystem::path& folder() const { return dir_; }

 private:
  void pointer(const std::string& line);

  std::filesystem::path dir_;
  std::string bus_address_;
  std::string swaysock_;
  std::string x_display_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> sway_;
  std::unique_ptr<Child> pointer_;
};

}  // namespace lirra::testing
