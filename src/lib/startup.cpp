#include "lib/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "audio/pulse_capture.h"
#include "lib/click_through.h"
#include "lib/crash_report.h"
#include "lib/dotenv.h"
#include "lib/instance_lock.h"
#include "lib/invoke_handler.h"
#include "lib/overlay_placement.h"
#include "lib/program_end.h"
#include "lib/session_files.h"
#include "lib/session_recovery.h"
#include "platform/data_folder.h"
#include "runtime/async_runtime.h"
#include "runtime/panic.h"
#include "shell/app_context.h"
#include "shell/display_path.h"
#include "shell/painting.h"
#include "shell/software_rendering.h"
#include "store/apply_settings.h"
#include "store/paths.h"
#include "store/recording_file.h"
#include "store/settings.h"
#include "updater/plugin.h"

namespace lirra {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
// How long a later start waits for the program it hands over to: for its answer, or for it to
// end when it is ending (its sessions saved within the end's bound, then its windows gone).
constexpr std::chrono::seconds kHandOverWait{15};

// "recording/<id>": the session's recording, which the report streams in place of reading it
// whole with read_recording; the identifier is checked and refused with the same texts.
Result<shell::MediaFile> recording_media(std::string_view name) {
  constexpr std::string_view prefix = "recording/";
  if (!name.starts_with(prefix)) return err("no media " + std::string(name));
  auto fd = open_recording(name.substr(prefix.size()));
  if (!fd) return std::move(fd).take_error();
  return shell::MediaFile{std::move(*fd), "audio/wav"};
}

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

// The program ends at once with that status. It unwinds no further: the live state stays as it is
// under the threads that still use it (the runtime's workers, a stop that did not finish in time),
// which end with the process.
[[noreturn]] void end_program(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// A fatal error has been reported by the panic hook (the crash file, the standard message).
[[noreturn]] void end_fatally() {
  end_program(1);
}

void fatal_on_panic(const std::function<void()>& body) {
  if (!run_guarded(body)) end_fatally();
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
  // What a crash left becomes saved records before any page can list the sessions, on a thread of
  // its own so that the windows show without waiting for it: every command that needs the sessions
  // folder waits for it (invoke_handler). The retention pass follows it, so that it judges each
  // mended recording by its own time.
  state.recovery.start([days = settings.retention_days] {
    recover_sessions();
    apply_retention(days);
  });
  apply_capture_exclusion(&app, settings.hide_on_share);
  *state.settings.lock() = std::move(settings);

  auto overlay = app.window("overlay");
  if (!overlay) panic("the overlay window is missing from the application configuration");
  if (auto placed = place_overlay(*overlay); !placed) return placed;
  // No list yet: every click passes through until the page reports its controls, and nothing is
  // drawn before the page tells what it draws.
  if (auto region = update_click_through(*overlay, *state.hit_rects, std::vector<HitRect>{});
      !region)
    return region;
  return overlay->show();
}

void main_close_handler(Window& window, shell::WindowEvent& event) {
  if (window.label() != "main" || event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  event.prevent_close = true;
  (void)window.hide();
}

namespace {

// A later start's hand-over: the main window comes forward on the history. The answer waits for
// it, so that the later start ends once it shows.
InstanceLock::Answer take_hand_over(AppHandle& app, const AppState& state) {
  if (state.ending.load()) return InstanceLock::Answer::ending;
  (void)open_main(app, "history", std::nullopt);
  return InstanceLock::Answer::taken;
}

int run_app(int argc, char** argv) {
  load_dotenv();
  // The data folder's lock, before anything of the program touches the folder or the display: a
  // start that handed over to the program holding it ends here. Without a data folder there is
  // nothing to share, and no lock.
  std::optional<InstanceLock> instance;
  if (auto folder = app_data_folder(); folder && !platform::create_private_folders(*folder)) {
    auto taken = InstanceLock::take_or_hand_over(*folder, kHandOverWait);
    if (!taken) {
      std::fprintf(stderr, "%s\n", taken.error().c_str());
      return 1;
    }
    if (!*taken) return 0;
    instance.emplace(std::move(**taken));
  }
  // The no-GPU settings first: the painting choice steps aside under CPU rendering.
  shell::tune_software_rendering();
  shell::set_painting_environment();
  shell::Options options;
  options.display_path = shell::select_display_path();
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
  // The updater's commands block on the network and the disk: they run on the blocking pool.
  app.add_plugin(
      "updater",
      updater::updater_plugin(
          std::make_shared<updater::Updater>(product_updater(app.config()), updater_options),
          [&runtime](std::function<void()> job) { runtime.spawn_blocking(std::move(job)); }));
  app.on_setup([&](shell::App& self) {
    auto done = setup(*self.handle(), state);
    if (done && instance)
      instance->serve([&state, handle = self.handle()] { return take_hand_over(*handle, state); });
    return done;
  });
  app.on_ending(
      [&](std::function<void()> proceed) { end_after_saving(state, engine, std::move(proceed)); });
  app.on_window_event(main_close_handler);
  CommandContext commands{state, engine};
  app.on_command([&](shell::Invoke& call) { return invoke_handler(commands, call); });
  app.on_media(recording_media);

  // A fatal error is caught here, inside this frame: the state above stays as it is while the
  // program ends.
  int code = 1;
  fatal_on_panic([&] {
    auto result = app.run();
    if (!result) panic("error while running lirra application: " + result.error());
    code = *result;
  });
  // The event loop has ended the program (a quit, a restart, an installed update), its sessions
  // saved by the ending hook: the process ends here with the loop's exit code.
  end_program(code);
}

}  // namespace

int run(int argc, char** argv) {
  set_thread_name("main");
  int code = 1;  // a panic before the event loop, with no live state yet, ends the same way
  fatal_on_panic([&] { code = run_app(argc, argv); });
  return code;
}

}  // namespace lirra
