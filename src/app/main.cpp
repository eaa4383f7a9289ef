// Entry of the lirra executable. A small wiring until start-up proper lands: the shell with the
// built-in configuration, the overlay shown once the windows exist, the main window hidden on
// close.
#include <cstdio>
#include <string_view>

#include "runtime/panic.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  using namespace lirra;
  shell::Options options;
  for (int i = 1; i < argc; ++i) options.automation |= std::string_view(argv[i]) == "--automation";

  auto context = shell::app_context();
  if (!context) {
    std::fprintf(stderr, "error while running lirra: the generated configuration failed: %s\n",
                 context.error().c_str());
    return 101;
  }
  shell::App app(std::move(context).value(), options);
  app.on_window_event([](Window& window, shell::WindowEvent& event) {
    if (window.label() == "main" && event.kind == shell::WindowEvent::Kind::CloseRequested) {
      event.prevent_close = true;
      (void)window.hide();
    }
  });
  app.on_setup([](shell::App& self) -> Result<void> {
    auto overlay = self.handle()->window("overlay");
    if (!overlay) return err("the overlay window is missing from the application configuration");
    return overlay->show();
  });
  auto code = app.run();
  if (!code) panic(code.error());
  return *code;
}
