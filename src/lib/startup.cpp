#include "lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "audio/pulse_capture.h"
#include "lib/click_through.h"
#include "lib/crash_report.h"
#include "lib/dotenv.h"
#include "lib/invoke_handler.h"
#include "lib/overlay_placement.h"
#include "runtime/async_runtime.h"
#include "runtime/panic.h"
#include "shell/app_context.h"
#include "shell/args.h"
#include "shell/painting.h"
#include "store/apply_settings.h"
#include "store/settings.h"
#include "updater/updater.h"

namespace lirra {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// The configuration is a large value built in one go: it gets a thread with a big stack.
Result<shell::AppContext> build_context_on_big_stack() {
  struct Job {
    std::optional<Result<shell::AppContext>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        run_guarded([&] { j->result.emplace(shell::app_context()); });
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_join(thread, nullptr);
  if (!job.result) return err("the configuration thread failed");
  return std::move(*job.result);
}

updater::UpdaterConfig product_updater(const shell::AppConfig& config) {
  updater::UpdaterConfig u;
  u.endpoints = config.updater.endpoints;
  u.pubkey = config.updater.pubkey;
  u.install_mode = config.updater.install_mode == "quiet"     ? updater::InstallMode::Quiet
                   : config.updater.install_mode == "basicUi" ? updater::InstallMode::BasicUi
                                                              : updater::InstallMode::Passive;
  u.current_version = config.version;
  return u;
}

// The updater's two commands block on the network: they run on the blocking pool.
shell::PluginHandler updater_plugin(std::shared_ptr<updater::Updater> updater, AsyncRuntime& rt) {
  return [updater, &rt](std::string_view command, shell::Invoke& call) {
    if (command == "check") {
      rt.spawn_blocking([updater, r = call.responder]() mutable {
        auto reply = updater->check();
        if (reply)
          r.json(std::move(reply).value());
        else
          r.error(reply.error());
      });
      return true;
    }
    if (command == "download_and_install") {
      auto version = shell::required_text(call, "version");
      if (!version) {
        call.responder.error(version.error());
        return true;
      }
      rt.spawn_blocking([updater, v = std::move(version).value(), r = call.responder]() mutable {
        auto done = updater->download_and_install(v);
        if (done)
          r.json("null");
        else
          r.error(done.error());
      });
      return true;
    }
    return false;
  };
}

Result<void> place_overlay(Window& overlay) {
  auto current = overlay.current_monitor();
  if (!current) return std::move(current).take_error();
  auto primary = overlay.primary_monitor();
  if (!primary) return std::move(primary).take_error();
  const std::optional<Monitor>& monitor = *current ? *current : *primary;
  if (!monitor) return ok();  // no monitor at all: the overlay stays where the shell put it
  auto outer = overlay.outer_size();
  if (!outer) return std::move(outer).take_error();
  return overlay.set_position(overlay_position(*monitor, *outer));
}

}  // namespace

Result<void> setup(AppHandle& app, AppState& state) {
  install_crash_hook();
  Settings settings = load_settings();
  apply_settings(&app, settings);
  *state.settings.lock() = std::move(settings);

  auto overlay = app.window("overlay");
  if (!overlay) panic("the overlay window is missing from the application configuration");
  if (auto placed = place_overlay(*overlay); !placed) return placed;
  try {
    std::thread([overlay, rects = state.hit_rects] {
      run_guarded([&] { click_through_loop(overlay, rects); });
    }).detach();
  } catch (const std::system_error&) {
    panic("failed to spawn thread");
  }
  return overlay->show();
}

void main_close_handler(Window& window, shell::WindowEvent& event) {
  if (window.label() != "main" || event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close = true;
  (void)window.hide();
}

int run(int argc, char** argv) {
  set_thread_name("main");
  load_dotenv();
  shell::set_painting_environment();
  shell::Options options;
  for (int i = 1; i < argc; ++i) options.automation |= std::string_view(argv[i]) == "--automation";

  auto context = build_context_on_big_stack();
  if (!context) {
    std::fprintf(
        stderr,
        "error while running lirra: the generated configuration failed during creation: %s\n",
        context.error().c_str());
    return 101;
  }

  AsyncRuntime runtime;
  AppState state;
  shell::App app(std::move(context).value(), options);
  SessionEngine engine;
  engine.app = app.handle();
  engine.runtime = &runtime;
  engine.capture = make_pulse_host();

  updater::UpdaterOptions updater_options;
  updater_options.exit = [handle = app.handle()](int code) {
    if (!handle->request_exit(code)) std::exit(code);
  };
  app.add_plugin("updater", updater_plugin(std::make_shared<updater::Updater>(
                                               product_updater(app.config()), updater_options),
                                           runtime));
  app.on_setup([&](shell::App& self) { return setup(*self.handle(), state); });
  app.on_window_event(main_close_handler);
  CommandContext commands{state, engine};
  app.on_command([&](shell::Invoke& call) { return invoke_handler(commands, call); });

  auto code = app.run();
  if (!code) panic("error while running lirra application: " + code.error());
  return *code;
}

}  // namespace lirra
