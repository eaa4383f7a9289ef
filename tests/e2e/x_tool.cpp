// What the end-to-end suite asks of the X display, as one JSON line on standard output:
//   x_tool window <role>   {"x":..,"y":..,"w":..,"h":..,"viewable":..,"input":[{x,y,w,h}...]}
//   x_tool close <role>    asks the window to close, as a window manager's close button does
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "shell/support/x_probe.h"

namespace {

std::string rect_json(const lirra::testing::XRect& r) {
  std::ostringstream o;
  o << "{\"x\":" << r.x << ",\"y\":" << r.y << ",\"w\":" << r.width << ",\"h\":" << r.height << "}";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (argc != 3 || !display) {
    std::cerr << "usage: DISPLAY=:N x_tool window|close <role>\n";
    return 2;
  }
  const std::string verb = argv[1];
  lirra::testing::XProbe x(display);
  const auto w = x.find(argv[2]);
  if (!w) {
    std::cerr << "no window with role " << argv[2] << "\n";
    return 1;
  }
  if (verb == "close") {
    x.request_close(*w);
    return 0;
  }
  const auto g = x.geometry(*w);
  std::string input = "[";
  for (const auto& r : x.input_shape(*w)) input += (input.size() > 1 ? "," : "") + rect_json(r);
  input += "]";
  std::cout << "{\"x\":" << g.x << ",\"y\":" << g.y << ",\"w\":" << g.width << ",\"h\":" << g.height
            << ",\"viewable\":" << (x.viewable(*w) ? "true" : "false") << ",\"input\":" << input
            << "}\n";
  return 0;
}
