// A mouse and a keyboard for a Wayland compositor that has none (headless sway, KWin's virtual
// output), through whichever way of faking input it offers: a virtual pointer and a virtual
// keyboard (with the default xkb keymap) on its seat (wlroots), or KWin's fake input. With a
// keyboard on the seat the focused window gets the keyboard focus, which GTK reports as focus in
// and out. Driven by lines on standard input, each answered "ok" once the compositor has taken it:
//   move X Y          the pointer to (X, Y) of a W x H layout (the arguments)
//   press | release   the primary button
//   tap               the primary button down and up at once
// Prints "ready" once the devices exist. Ends at the end of its input; the devices go with it.
//   lirra_desktop_input W H
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "virtual-input-client-protocol.h"

// The protocols' interface tables as wayland-scanner writes them (C), with the C linkage of the
// header's declarations; their visibility attribute, repeated there, means nothing to C++.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "virtual-input-protocol.c"
}
#pragma GCC diagnostic pop

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
org_kde_kwin_fake_input* fake = nullptr;

void on_global(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3)
    fake = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 3));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kListener{on_global, on_global_remove};

std::uint32_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The default keymap (evdev rules, us layout) handed over in a memory file, as the protocol wants.
bool give_keymap(zwp_virtual_keyboard_v1* keyboard) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap =
      context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
  char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
  bool given = false;
  if (text) {
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size)) {
      zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                     static_cast<std::uint32_t>(size));
      given = true;
    }
    if (fd >= 0) close(fd);
    std::free(text);
  }
  if (keymap) xkb_keymap_unref(keymap);
  if (context) xkb_context_unref(context);
  return given;
}

// One way of faking a pointer.
struct Pointer {
  virtual ~Pointer() = default;
  virtual void move(std::uint32_t x, std::uint32_t y) = 0;
  virtual void button(bool pressed) = 0;
};

class WlrPointer final : public Pointer {
 public:
  WlrPointer(std::uint32_t width, std::uint32_t height)
      : width_(width),
        height_(height),
        pointer_(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat)) {}
  void move(std::uint32_t x, std::uint32_t y) override {
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, now_ms(), x, y, width_, height_);
    zwlr_virtual_pointer_v1_frame(pointer_);
  }
  void button(bool pressed) override {
    zwlr_virtual_pointer_v1_button(
        pointer_, now_ms(), BTN_LEFT,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
  }

 private:
  std::uint32_t width_, height_;
  zwlr_virtual_pointer_v1* pointer_;
};

// KWin's own seat has the keyboard; its positions are the layout's pixels. Once placed, the
// pointer moves as a mouse moves it, by relative motion: KWin tells clients that follow the
// pointer's relative motion only of that (an absolute move has none).
class KwinPointer final : public Pointer {
 public:
  KwinPointer() { org_kde_kwin_fake_input_authenticate(fake, "lirra tests", "desktop tests"); }
  void move(std::uint32_t x, std::uint32_t y) override {
    const int to_x = static_cast<int>(x), to_y = static_cast<int>(y);
    if (placed_)
      org_kde_kwin_fake_input_pointer_motion(fake, wl_fixed_from_int(to_x - x_),
                                             wl_fixed_from_int(to_y - y_));
    else
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(to_x),
                                                      wl_fixed_from_int(to_y));
    placed_ = true;
    x_ = to_x;
    y_ = to_y;
  }
  void button(bool pressed) override {
    org_kde_kwin_fake_input_button(
        fake, BTN_LEFT,
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  }

 private:
  bool placed_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lirra_desktop_input WIDTH HEIGHT\n");
    return 2;
  }
  const auto width = static_cast<std::uint32_t>(std::atoi(argv[1]));
  const auto height = static_cast<std::uint32_t>(std::atoi(argv[2]));
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "lirra_desktop_input: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  wl_display_roundtrip(display);
  std::unique_ptr<Pointer> pointer;
  if (seat && pointers && keyboards) {
    pointer = std::make_unique<WlrPointer>(width, height);
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
    if (!give_keymap(keyboard)) {
      std::fprintf(stderr, "lirra_desktop_input: no keymap\n");
      return 1;
    }
  } else if (fake) {
    pointer = std::make_unique<KwinPointer>();
  } else {
    std::fprintf(stderr, "lirra_desktop_input: the compositor has no virtual input devices\n");
    return 1;
  }
  wl_display_roundtrip(display);
  std::cout << "ready" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::uint32_t x = 0, y = 0;
    if (verb == "move" && in >> x >> y) {
      pointer->move(x, y);
    } else if (verb == "press" || verb == "release") {
      pointer->button(verb == "press");
    } else if (verb == "tap") {
      pointer->button(true);
      pointer->button(false);
    } else {
      std::cout << "error unknown " << line << std::endl;
      continue;
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::cout << "ok" << std::endl;
  }
  wl_display_disconnect(display);
  return 0;
}
