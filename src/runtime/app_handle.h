// AppHandle: what the core may ask of the desktop shell, declared here at the bottom so that every
// module can use it while only the shell implements it. Window operations may be called from any
// thread; the shell carries them to its event-loop thread and answers there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"

namespace lirra {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// A rectangle of a page in its logical pixels, measured from the top-left corner of the page's
// viewport; it covers x to x + w and y to y + h, both edges included.
struct HitRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const HitRect&) const = default;
};

// Where a window takes pointer input; everywhere else input reaches the windows below it.
struct InputRegion {
  bool whole = false;          // the whole window takes input (rects are then unused)
  std::vector<HitRect> rects;  // else only these; none at all: every click passes through
  // What the page paints, shadows included: where the window is cut to its content (on an X
  // display), it shows this much of the page. Not told: the whole page may be painted.
  std::optional<std::vector<HitRect>> drawn;
  bool operator==(const InputRegion&) const = default;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> set_position(PhysicalPosition position) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  // Takes pointer input only where the region says; set once and kept by the window (also across
  // hide and show) until the next call.
  virtual Result<void> set_input_region(const InputRegion& region) = 0;
  // The pointer in physical desktop coordinates.
  virtual Result<PhysicalPosition> cursor_position() = 0;
  // The platform's handle of the native window, for platform calls such as display affinity.
  virtual Result<std::uintptr_t> native_handle() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends an event with a JSON payload to every window (or one labelled window) whose page
  // listens for it. A failed send is ignored.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void emit_to(std::string_view label, std::string_view event,
                       std::string payload_json) = 0;
  // The window with that label that has its own web view, or null.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Asks the event loop to end the program with this exit code. False when it could not be handed
  // over (the loop has already ended, or there is none): the caller then ends the process itself.
  virtual bool request_exit(int /*code*/) { return false; }
};

}  // namespace lirra
