// Real input on a Wayland compositor that has no input devices of its own (headless sway, KWin's
// virtual output): the pointer of lirra_desktop_input (desktop_input.cpp), on the compositor's
// seat, moved and pressed like a mouse.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/support/child.h"

namespace lirra::testing {

class VirtualInput {
 public:
  // env: the compositor's clients' environment. Throws std::runtime_error when it has no way to
  // fake input.
  VirtualInput(const std::vector<std::string>& env, int width, int height);

  void click(int x, int y);
  void tap(int x, int y);
  void drag(int from_x, int from_y, int to_x, int to_y);

 private:
  void send(const std::string& line);
  void pointer_to(int x, int y);

  std::unique_ptr<Child> input_;
};

}  // namespace lirra::testing
