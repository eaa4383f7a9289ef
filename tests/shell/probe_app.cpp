// The shell with the probe pages, for the integration tests. Pages report through the command
// "report" (printed as "report <label> <json>"); the test drives the native side with lines on
// standard input, answered on standard output:
//   emit <event> <json> | emit_to <label> <event> <json> | show <label> | hide <label>
//   input <label> whole|none|x,y,w,h... [drawn x,y,w,h...] (its input region, and what its page
//   draws) | cursor | geometry <label>
//   move <label> <x> <y> | screenshot <path> | quit
// With LIRRA_PROBE_UPDATER_ENDPOINT set it also has the updater plug-in, on that manifest address,
// with the key LIRRA_PROBE_UPDATER_PUBKEY, the trust store LIRRA_PROBE_UPDATER_CA and the folder
// LIRRA_PROBE_UPDATER_DIR for the installers.
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "runtime/panic.h"
#include "shell/args.h"
#include "shell/main_thread.h"
#include "shell/shell.h"
#include "store/recording_file.h"
#include "store/settings.h"
#include "updater/plugin.h"

namespace {

using namespace lirra;

std::mutex out_mu;
void say(const std::string& line) {
  std::lock_guard lock(out_mu);
  std::cout << line << std::endl;
}

std::string result_text(const Result<void>& r) {
  return r ? "ok" : "error " + r.error();
}

bool handle_command(shell::Invoke& call) {
  if (call.command == "report") {
    say("report " + call.window + " " + call.payload.data);
    call.responder.json("null");
  } else if (call.command == "get_settings") {
    call.responder.json(settings_json_compact(Settings{}));
  } else if (call.command == "echo_bytes") {
    auto n = shell::required_arg<std::uint32_t>(
        call, "n", [](json::Reader& r, std::uint32_t& v) { return r.read_u32(v); });
    if (!n) {
      call.responder.error(n.error());
      return true;
    }
    std::string bytes;
    for (std::uint32_t i = 0; i < *n; ++i) bytes.push_back(static_cast<char>(i * 50));
    call.responder.bytes(bytes);
  } else if (call.command == "restart_once") {
    // Once per marker file: the restarted program finds it and answers false.
    const char* mark = std::getenv("LIRRA_PROBE_RESTART_MARK");
    const bool first = mark && !std::filesystem::exists(mark);
    if (first) std::ofstream(mark) << "restarted\n";
    call.responder.json(first ? "true" : "false");
  } else if (call.command == "answer_later") {
    // Answered from another thread after the handler has returned.
    std::thread([responder = call.responder]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      responder.json("\"later\"");
    }).detach();
  } else {
    return false;
  }
  return true;
}

void geometry(AppHandle& app, const std::string& label) {
  auto w = app.window(label);
  if (!w) return say("geometry none");
  auto pos = w->inner_position();
  auto size = w->outer_size();
  auto scale = w->scale_factor();
  auto mon = w->current_monitor();
  auto primary = w->primary_monitor();
  if (!pos || !size || !scale || !mon || !primary || !*mon) return say("geometry error");
  std::string out;
  json::Writer j(out);
  j.begin_object().key("x").i64(pos->x).key("y").i64(pos->y);
  j.key("width").u64(size->width).key("height").u64(size->height).key("scale").f64(*scale);
  j.key("work_area")
      .begin_array()
      .i64((*mon)->work_area_position.x)
      .i64((*mon)->work_area_position.y)
      .u64((*mon)->work_area_size.width)
      .u64((*mon)->work_area_size.height)
      .end_array();
  j.key("primary_width").u64(primary->has_value() ? (*primary)->size.width : 0).end_object();
  say("geometry " + out);
}

// Rectangles "x,y,w,h x,y,w,h ..." in the page's pixels.
std::vector<HitRect> rects_from(const std::string& text) {
  std::vector<HitRect> rects;
  std::istringstream in(text);
  std::string part;
  while (in >> part) {
    HitRect r;
    char* at = part.data();
    for (double* v : {&r.x, &r.y, &r.w, &r.h}) {
      *v = std::strtod(at, &at);  // strtod reads "nan" too
      if (*at == ',') ++at;
    }
    rects.push_back(r);
  }
  return rects;
}

// "whole", "none" or rectangles, then optionally "drawn" and what the page draws ("drawn" alone:
// nothing).
InputRegion region_from(const std::string& text) {
  InputRegion region;
  const auto split = text.find("drawn");
  const std::string taken = text.substr(0, split);
  if (split != std::string::npos) region.drawn = rects_from(text.substr(split + 5));
  region.whole = taken.starts_with("whole");
  if (!region.whole && !taken.starts_with("none")) region.rects = rects_from(taken);
  return region;
}

void screenshot(const std::string& path) {
  auto saved = shell::on_main([&]() -> Result<void> {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                 gdk_window_get_height(root));
    if (!shot) return err("no image");
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr);
    g_object_unref(shot);
    if (ok) return lirra::ok();
    std::string message = error->message;
    g_error_free(error);
    return err(message);
  });
  say("screenshot " + result_text(saved));
}

// Runs the test's lines; each touches the shell from this thread, as the core's threads do.
void control(std::shared_ptr<AppHandle> app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string op, a, b;
    in >> op >> a;
    std::string rest;
    std::getline(in >> std::ws, rest);
    if (op == "emit") {
      app->emit(a, rest);
      say("emit ok");
    } else if (op == "emit_to") {
      std::istringstream r(rest);
      r >> b;
      std::string payload;
      std::getline(r >> std::ws, payload);
      app->emit_to(a, b, payload);
      say("emit_to ok");
    } else if (op == "show" || op == "hide") {
      auto w = app->window(a);
      say(op + " " + (w ? result_text(op == "show" ? w->show() : w->hide()) : "none"));
    } else if (op == "input") {
      auto w = app->window(a);
      say("input " + (w ? result_text(w->set_input_region(region_from(rest))) : "none"));
    } else if (op == "cursor") {
      auto w = app->window("overlay");
      auto p = w ? w->cursor_position() : Result<PhysicalPosition>(err("none"));
      say(p ? "cursor " + std::to_string(p->x) + " " + std::to_string(p->y) : "cursor error");
    } else if (op == "move") {
      auto w = app->window(a);
      PhysicalPosition p;
      std::istringstream(rest) >> p.x >> p.y;
      say("move " + (w ? result_text(w->set_position(p)) : "none"));
    } else if (op == "geometry") {
      geometry(*app, a);
    } else if (op == "screenshot") {
      screenshot(a);
    } else if (op == "quit") {
      say(std::string("quit ") + (app->request_exit(3) ? "ok" : "refused"));
      return;
    } else {
      say("unknown " + op);
    }
  }
  app->request_exit(0);  // the test has gone
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The updater's blocking jobs, each on a thread of its own, joined before the program ends: the
// install job goes on for a moment after it asked the program to end, and a thread still running
// while the shell and the process's statics go would race them.
class Jobs {
 public:
  void run(std::function<void()> job) {
    std::lock_guard lock(mu_);
    threads_.emplace_back(std::move(job));
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  std::mutex mu_;
  std::vector<std::thread> threads_;
};

void add_updater(shell::App& app, Jobs& jobs) {
  const std::string endpoint = env_or_empty("LIRRA_PROBE_UPDATER_ENDPOINT");
  if (endpoint.empty()) return;
  updater::UpdaterConfig config{{endpoint},
                                env_or_empty("LIRRA_PROBE_UPDATER_PUBKEY"),
                                updater::InstallMode::Passive,
                                app.config().version};
  updater::UpdaterOptions options;
  options.fetch.ca_file = env_or_empty("LIRRA_PROBE_UPDATER_CA");
  options.download_dir = env_or_empty("LIRRA_PROBE_UPDATER_DIR");
  options.exit = [handle = app.handle()](int code) {
    if (!handle->request_exit(code)) std::exit(code);
  };
  app.add_plugin("updater", updater::updater_plugin(
                                std::make_shared<updater::Updater>(config, options),
                                [&jobs](std::function<void()> job) { jobs.run(std::move(job)); }));
}

}  // namespace

int main() {
  auto context = shell::app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  shell::App app(std::move(context).value());
  app.on_command(handle_command);
  // Recordings of the data folder, as the program serves them.
  app.on_media([](std::string_view name) -> Result<shell::MediaFile> {
    constexpr std::string_view prefix = "recording/";
    if (!name.starts_with(prefix)) return err("no media " + std::string(name));
    auto fd = open_recording(name.substr(prefix.size()));
    if (!fd) return std::move(fd).take_error();
    return shell::MediaFile{std::move(*fd), "audio/wav"};
  });
  Jobs jobs;
  add_updater(app, jobs);
  app.on_window_event([](Window& window, shell::WindowEvent& event) {
    if (event.kind == shell::WindowEvent::Kind::CloseRequested && window.label() == "main") {
      event.prevent_close = true;
      (void)window.hide();
      say("closed main");
    }
  });
  app.on_setup([](shell::App& self) -> Result<void> {
    auto handle = self.handle();
    auto overlay = handle->window("overlay");
    if (!overlay) return err("no overlay window");
    const bool main_exists = handle->window("main") != nullptr;
    if (auto shown = overlay->show(); !shown) return shown;
    std::thread(control, handle).detach();
    say(std::string("setup ") + (main_exists ? "both " : "overlay-only ") +
        std::to_string(getpid()));
    return ok();
  });
  auto code = app.run();
  jobs.join();
  if (!code) {
    std::fprintf(stderr, "%s\n", code.error().c_str());
    return 1;
  }
  say("exit " + std::to_string(*code));
  return *code;
}
