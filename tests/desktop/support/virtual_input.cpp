#include "desktop/support/virtual_input.h"

#include <stdexcept>
#include <thread>

namespace lirra::testing {

using namespace std::chrono_literals;

VirtualInput::VirtualInput(const std::vector<std::string>& env, int width, int height)
    : input_(std::make_unique<Child>(
          std::vector<std::string>{LIRRA_DESKTOP_INPUT, std::to_string(width),
                                   std::to_string(height)},
          env)) {
  if (!input_->wait_for_prefix("ready")) throw std::runtime_error("no virtual input devices");
}

// Answered once the compositor has taken it.
void VirtualInput::send(const std::string& line) {
  input_->send(line);
  if (!input_->wait_for_prefix("ok")) throw std::runtime_error("the virtual input did not " + line);
}

// A mouse reaches a point through others. Xwayland places its pointer by motion alone: a window
// entered in one jump would get the press at its corner.
void VirtualInput::pointer_to(int x, int y) {
  send("move " + std::to_string(x > 0 ? x - 1 : x + 1) + " " + std::to_string(y));
  send("move " + std::to_string(x) + " " + std::to_string(y));
}

void VirtualInput::click(int x, int y) {
  pointer_to(x, y);
  send("press");
  send("release");
}

void VirtualInput::tap(int x, int y) {
  pointer_to(x, y);
  send("tap");
}

void VirtualInput::drag(int from_x, int from_y, int to_x, int to_y) {
  pointer_to(from_x, from_y);
  send("press");
  // The page asks for the drag after the press: the hand holds the button a moment, then moves.
  std::this_thread::sleep_for(200ms);
  for (int i = 1; i <= 10; ++i) {
    send("move " + std::to_string(from_x + (to_x - from_x) * i / 10) + " " +
         std::to_string(from_y + (to_y - from_y) * i / 10));
    std::this_thread::sleep_for(30ms);
  }
  send("release");
}

}  // namespace lirra::testing
