// The shell under a real X server: the probe app (probe_app.cpp) with the probe pages
// (fixtures/pages), checked from outside through Xlib and from inside through the pages' reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <thread>

#include "shell/support/child.h"
#include "shell/support/x_probe.h"
#include "store/settings.h"
#include "support/hang_limit.h"
#include "support/isolated_env.h"
#include "support/temp_data_home.h"
#include "updater/https_server.h"
#include "updater/manifest.h"
#include "updater/signing.h"

namespace lirra::testing {
namespace {

using namespace std::chrono_literals;

class ShellUnderX : public TempDataHome {
 protected:
  void SetUp() override {
    TempDataHome::SetUp();
    xvfb_ = std::make_unique<Xvfb>();
    x_ = std::make_unique<XProbe>(xvfb_->display());
    start_app(extra_env());
  }
  virtual std::vector<std::string> extra_env() { return {}; }

  void start_app(std::vector<std::string> env) {
    env.push_back("DISPLAY=" + xvfb_->display());
    env.push_back("LIRRA_SHELL_TRACE=1");
    // Its standard error too: the shell's trace lines.
    app_ = std::make_unique<Child>(std::vector<std::string>{LIRRA_PROBE_APP}, isolated_.env(env),
                                   true);
    auto setup = app_->wait_for_prefix("setup ");
    ASSERT_TRUE(setup);
    // Both windows existed when setup ran.
    EXPECT_EQ(*setup, "setup both " + std::to_string(app_->pid()));
  }
  void TearDown() override {
    if (HasFailure() && app_)
      for (const auto& l : app_->seen()) std::fprintf(stderr, "app: %s\n", l.c_str());
    // A clean exit lets WebKit end its own processes before the display goes.
    if (app_ && !app_->wait_exit(0ms)) {
      app_->send("quit");
      app_->wait_exit(kHangLimit);
    }
    app_.reset();
    x_.reset();
    xvfb_.reset();
    TempDataHome::TearDown();
  }

  // The first output line, already read or still to come, that starts with prefix.
  std::optional<std::string> line(const std::string& prefix,
                                  std::chrono::milliseconds limit = kHangLimit) {
    for (const auto& l : app_->seen())
      if (l.starts_with(prefix)) return l;
    return app_->wait_for_prefix(prefix, limit);
  }

  // The value of the page's report `what` (its JSON text), waiting for it.
  std::optional<std::string> report(const std::string& label, const std::string& what) {
    const std::string prefix = "report " + label + " {\"what\":\"" + what + "\",\"value\":";
    auto l = line(prefix);
    if (!l) return std::nullopt;
    return l->substr(prefix.size(), l->size() - prefix.size() - 1);
  }

  std::vector<std::string> events_of(const std::string& label) {
    std::vector<std::string> out;
    const std::string prefix = "report " + label + " {\"what\":\"event\",\"value\":";
    for (const auto& line : app_->seen())
      if (line.starts_with(prefix))
        out.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    return out;
  }

  std::string ask(const std::string& line) {
    app_->send(line);
    const std::string op = line.substr(0, line.find(' '));
    auto answer = app_->wait_for_prefix(op + " ");
    return answer ? answer->substr(op.size() + 1) : "<no answer>";
  }

  // Has the page of that window invoke cmd and answers what the page got: {"ok":...} or
  // {"error":...}.
  std::optional<std::string> page_call(const std::string& label, const std::string& cmd,
                                       const std::string& args = "{}") {
    const std::string what = "call-" + std::to_string(++calls_);
    if (ask("emit_to " + label + " test://call {\"what\":\"" + what + "\",\"cmd\":\"" + cmd +
            "\",\"args\":" + args + "}") != "ok")
      return std::nullopt;
    return report(label, what);
  }

  // page_call until it answers wanted (a change made from outside reaches the program as an X
  // event) or an error, which no wait mends; answers the last answer.
  std::optional<std::string> page_call_until(const std::string& label, const std::string& cmd,
                                             const std::string& wanted) {
    std::optional<std::string> answer;
    eventually([&] {
      answer = page_call(label, cmd);
      return !answer || *answer == wanted || answer->starts_with(R"({"error")");
    });
    return answer;
  }

  int calls_ = 0;
  IsolatedEnv isolated_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XProbe> x_;
  std::unique_ptr<Child> app_;
};

TEST_F(ShellUnderX, StartsWithBothWindowsAndShowsOnlyTheOverlay) {
  auto overlay = x_->find("overlay");
  auto main = x_->find("main");
  ASSERT_TRUE(overlay && main);
  EXPECT_TRUE(x_->wait_viewable(*overlay, true));
  // Cut to what its page draws: until the page tells, one pixel at the bottom centre of its
  // 760 x 400 viewport.
  const XRect g = x_->geometry(*overlay);
  EXPECT_EQ(g.width, 1u);
  EXPECT_EQ(g.height, 1u);
  // Both pages load (the hidden one too), get their label and version, and run under the policy.
  for (const std::string label : {"overlay", "main"})
    EXPECT_EQ(report(label, "loaded"), R"({"version":"0.1.2","inline_blocked":true})") << label;
  ASSERT_TRUE(report("main", "ready"));
  EXPECT_FALSE(x_->viewable(*main));
  const std::string page =
      "{\"x\":" + std::to_string(g.x - 380) + ",\"y\":" + std::to_string(g.y - 399) + ",";
  EXPECT_TRUE(ask("geometry overlay").starts_with(page)) << page;
  EXPECT_NE(
      ask("geometry overlay")
          .find(
              R"("width":760,"height":400,"scale":1.0,"work_area":[0,0,1920,1080],"primary_width":1920)"),
      std::string::npos);
  // The pages' storage (the sign-in among it) went into a data folder of the user's alone.
  for (const auto& dir : {app_folder(), app_folder() / "webview"})
    EXPECT_EQ(std::filesystem::status(dir).permissions(), std::filesystem::perms(0700)) << dir;
}

TEST_F(ShellUnderX, PageCommandsRoundTripThroughTheChannel) {
  struct Case {
    std::string what;
    std::string value;
  };
  const Case cases[] = {
      {"settings", R"({"ok":)" + settings_json_compact(Settings{}) + "}"},
      {"unknown", R"({"error":"Command Get_settings not found"})"},
      {"app_version", R"({"ok":"0.1.2"})"},
      {"bytes", "[0,50,100,150,200]"},
      {"late", R"({"ok":"later"})"},
      {"listen_bad",
       R"({"error":"invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(report("overlay", c.what), c.value) << c.what;
  EXPECT_EQ(report("main", "settings"), cases[0].value);
}

TEST_F(ShellUnderX, PagesMayNotHideOrMoveWindows) {
  EXPECT_EQ(report("overlay", "hide"),
            R"({"error":"plugin:window|hide not allowed for window overlay"})");
  EXPECT_EQ(report("overlay", "move"),
            R"({"error":"plugin:window|set_position not allowed for window overlay"})");
  ASSERT_TRUE(report("overlay", "ready"));
  auto overlay = x_->find("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_TRUE(x_->viewable(*overlay));
}

TEST_F(ShellUnderX, OnlyTheApplicationsOwnOriginMayCallCommands) {
  // Each page asks for the settings, and so does a sandboxed frame (origin null) inside it.
  for (const std::string label : {"overlay", "main"}) {
    EXPECT_TRUE(report(label, "settings").value_or("").starts_with(R"({"ok":{"microphone":null,)"))
        << label;
    EXPECT_EQ(report(label, "frame"),
              R"({"status":403,"body":"commands are open only to the application's own pages"})")
        << label;
  }
}

TEST_F(ShellUnderX, RecordingsStreamToTheOwnPagesInTheRangesAsked) {
  // A fixture whose every byte tells its position, so a shifted or short range shows.
  std::string file(5000, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + i / 256);
  std::filesystem::create_directories(sessions());
  std::ofstream(sessions() / "42.wav", std::ios::binary) << file;
  ASSERT_TRUE(report("main", "ready"));
  const auto hex = [&](std::size_t first, std::size_t end) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = first; i < end; ++i) {
      const auto b = static_cast<unsigned char>(file[i]);
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out;
  };
  const auto partial = [&](std::size_t first, std::size_t last) {
    return R"({"status":206,"range":"bytes )" + std::to_string(first) + "-" + std::to_string(last) +
           R"(/5000","length":")" + std::to_string(last - first + 1) +
           R"(","accept":"bytes","body":")" + hex(first, last + 1) + R"("})";
  };
  const auto refused = [](int status, const std::string& text) {
    return R"({"status":)" + std::to_string(status) +
           R"(,"range":null,"length":null,"accept":null,"body":")" + text + R"("})";
  };
  struct Case {
    std::string what;
    std::string request;  // the fields of test://fetch after the url
    std::string url;      // the fixture's stream when empty
    std::string expected;
  };
  const Case cases[] = {
      {"first", R"("range":"bytes=0-9")", {}, partial(0, 9)},
      {"middle", R"("range":"bytes=2000-2099")", {}, partial(2000, 2099)},
      {"open_ended", R"("range":"bytes=4990-")", {}, partial(4990, 4999)},
      {"suffix", R"("range":"bytes=-16")", {}, partial(4984, 4999)},
      {"past_end_clamped", R"("range":"bytes=4998-9999")", {}, partial(4998, 4999)},
      {"whole",
       R"("range":null)",
       {},
       R"({"status":200,"range":null,"length":"5000","accept":"bytes","body":")" + hex(0, 5000) +
           R"("})"},
      {"past_end",
       R"("range":"bytes=5000-")",
       {},
       R"({"status":416,"range":"bytes */5000","length":"0","accept":"bytes","body":""})"},
      {"bad_id", R"("range":"bytes=0-9")", "/media/recording/4x2",
       refused(404, "Invalid session id.")},
      {"missing", R"("range":"bytes=0-9")", "/media/recording/43",
       refused(404, "No recording for this session.")},
      {"unmarked",
       R"("range":"bytes=0-9","unmarked":true)",
       {},
       refused(403, "media is open only to the application's own pages")},
  };
  for (const auto& c : cases) {
    const std::string url = c.url.empty() ? "/media/recording/42" : c.url;
    ASSERT_EQ(ask("emit_to main test://fetch {\"what\":\"" + c.what + "\",\"url\":\"" + url +
                  "\"," + c.request + "}"),
              "ok");
    EXPECT_EQ(report("main", c.what), c.expected) << c.what;
  }
  // A sandboxed frame inside the page (another origin) gets nothing, marked or not; the policy
  // already stops it in the web process.
  for (const std::string what : {"frame_media", "frame_media_marked"})
    EXPECT_TRUE(report("main", what).value_or("").starts_with(R"({"failed":)")) << what;
}

TEST_F(ShellUnderX, PagesQueryTheirOwnWindow) {
  ASSERT_TRUE(report("overlay", "ready"));
  ASSERT_TRUE(report("main", "ready"));
  EXPECT_EQ(ask("show main"), "ok");
  auto overlay = x_->find("overlay");
  auto main = x_->find("main");
  ASSERT_TRUE(overlay && main && x_->wait_viewable(*main, true));
  x_->warp_pointer(123, 456);
  x_->focus(*main);
  // The focus reaches the program as an X event of its own.
  EXPECT_EQ(page_call_until("main", "plugin:window|is_focused", R"({"ok":true})"),
            R"({"ok":true})");

  const std::string screen =
      R"({"ok":{"name":"screen","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
      R"("work_area":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1080}},)"
      R"("scale_factor":1}})";
  auto position = [](const XRect& g) {
    return R"({"ok":{"x":)" + std::to_string(g.x) + R"(,"y":)" + std::to_string(g.y) + "}}";
  };
  // The overlay's window shows only what its page draws (until the page reports anything, one
  // pixel at the bottom centre); its page's viewport stands where the whole window would.
  const XRect shown = x_->geometry(*overlay);
  const XRect page{shown.x - 380, shown.y - 399, 760, 400};
  struct Case {
    std::string label, query, answer;
  };
  // No window manager: no frame, so the outer edges are the inner ones.
  const std::vector<Case> cases = {
      {"overlay", "inner_position", position(page)},
      {"overlay", "outer_position", position(page)},
      {"overlay", "inner_size", R"({"ok":{"width":760,"height":400}})"},
      {"overlay", "outer_size", R"({"ok":{"width":760,"height":400}})"},
      {"overlay", "current_monitor", screen},
      {"overlay", "primary_monitor", screen},
      {"overlay", "cursor_position", R"({"ok":{"x":123,"y":456}})"},
      {"overlay", "is_focused", R"({"ok":false})"},
      {"overlay", "is_maximized", R"({"ok":false})"},
      {"overlay", "is_minimized", R"({"ok":false})"},
      {"overlay", "theme", R"({"ok":"light"})"},
      {"main", "inner_position", position(x_->geometry(*main))},
      {"main", "outer_position", position(x_->geometry(*main))},
      {"main", "inner_size", R"({"ok":{"width":1280,"height":860}})"},
      {"main", "outer_size", R"({"ok":{"width":1280,"height":860}})"},
      {"main", "current_monitor", screen},
      {"main", "cursor_position", R"({"ok":{"x":123,"y":456}})"},
      {"main", "is_maximized", R"({"ok":false})"},
      {"main", "is_minimized", R"({"ok":false})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_call(c.label, "plugin:window|" + c.query), c.answer)
        << c.label << " " << c.query;
  EXPECT_NE(position(x_->geometry(*main)), position(page));

  // What a window manager does on maximize and minimize.
  x_->mark_maximized(*main);
  EXPECT_EQ(page_call_until("main", "plugin:window|is_maximized", R"({"ok":true})"),
            R"({"ok":true})");
  x_->iconify(*main);
  EXPECT_EQ(page_call_until("main", "plugin:window|is_minimized", R"({"ok":true})"),
            R"({"ok":true})");
}

// The desktop asks for a dark theme.
class ShellDarkTheme : public ShellUnderX {
  std::vector<std::string> extra_env() override { return {"GTK_THEME=Adwaita:dark"}; }
};

TEST_F(ShellDarkTheme, PagesSeeTheDarkTheme) {
  ASSERT_TRUE(report("overlay", "ready"));
  EXPECT_EQ(page_call("overlay", "plugin:window|theme"), R"({"ok":"dark"})");
}

TEST_F(ShellUnderX, EventsReachOnlyListeningPages) {
  // The overlay listens to test://ping, the main page to test://other.
  ASSERT_TRUE(report("overlay", "ready"));
  ASSERT_TRUE(report("main", "ready"));
  EXPECT_EQ(ask("emit test://ping {\"n\":1}"), "ok");
  EXPECT_EQ(ask("emit_to main test://ping {\"n\":2}"), "ok");  // main does not listen to it
  EXPECT_EQ(ask("emit_to overlay test://ping {\"n\":3}"), "ok");
  EXPECT_EQ(ask("emit_to main test://other [\"last\"]"), "ok");
  ASSERT_TRUE(line(R"(report main {"what":"event","value":{"event":"test://other")"));
  ASSERT_TRUE(
      line(R"(report overlay {"what":"event","value":{"event":"test://ping","payload":{"n":3}})"));
  EXPECT_EQ(events_of("overlay"),
            (std::vector<std::string>{R"({"event":"test://ping","payload":{"n":1}})",
                                      R"({"event":"test://ping","payload":{"n":3}})"}));
  EXPECT_EQ(events_of("main"),
            (std::vector<std::string>{R"({"event":"test://other","payload":["last"]})"}));
  // A burst goes in fewer evaluations than events (they gather for a moment): every one of them
  // arrives, in order, with its own payload.
  for (int n = 4; n < 14; ++n)
    EXPECT_EQ(ask("emit test://ping {\"n\":" + std::to_string(n) + "}"), "ok");
  ASSERT_TRUE(
      line(R"(report overlay {"what":"event","value":{"event":"test://ping","payload":{"n":13}})"));
  std::vector<std::string> pings;
  for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})
    pings.push_back(R"({"event":"test://ping","payload":{"n":)" + std::to_string(n) + "}}");
  EXPECT_EQ(events_of("overlay"), pings);
}

TEST_F(ShellUnderX, ClosingTheMainWindowHidesIt) {
  auto main = x_->find("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(ask("show main"), "ok");
  ASSERT_TRUE(x_->wait_viewable(*main, true));
  x_->request_close(*main);
  EXPECT_TRUE(app_->wait_for_prefix("closed main"));
  EXPECT_TRUE(x_->wait_viewable(*main, false));
  // Still there, page and all: it shows again and the program goes on.
  EXPECT_EQ(ask("show main"), "ok");
  EXPECT_TRUE(x_->wait_viewable(*main, true));
  EXPECT_FALSE(app_->wait_exit(100ms));
}

// The overlay's window shows what its page draws, and no more: the parts the page tells, held to
// the page (all of the page when it tells none), whatever the hit rectangles. Its input shape is
// the union of the rectangles within that, every pixel they touch included, in the page's pixels
// wherever the window is cut; it outlives hiding and showing the window, which makes GTK set a
// shape of its own.
class CutOverlay : public ShellUnderX {
 protected:
  static std::string text(const std::vector<XRect>& rects) {
    std::string out;
    for (const XRect& r : rects)
      out += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
             std::to_string(r.height) + " ";
    return out;
  }
  // The page's top-left corner on the screen, as the program reports it.
  std::pair<int, int> page_origin() {
    const std::string g = ask("geometry overlay");
    int x = 0, y = 0;
    std::sscanf(g.c_str(), "{\"x\":%d,\"y\":%d", &x, &y);
    return {x, y};
  }
  // The window's input shape, in the page's pixels.
  std::vector<XRect> shape_in_page(::Window w) {
    std::vector<XRect> rects = x_->input_shape(w);
    const XRect g = x_->geometry(w);
    const auto [px, py] = page_origin();
    for (XRect& r : rects) {
      r.x += g.x - px;
      r.y += g.y - py;
    }
    return rects;
  }
  // Where the window stands and what it shows: the part of the page at page (x, y), as "x,y,w,h ".
  // It takes its new size and place a moment after the shape.
  bool window_shows(::Window w, int page_x, int page_y, const XRect& part) {
    return eventually([&] {
      const XRect g = x_->geometry(w);
      return text({{g.x - page_x, g.y - page_y, g.width, g.height}}) == text({part});
    });
  }
};

TEST_F(CutOverlay, ShowsWhatThePageDrawsAndTakesInputOnlyInItsRectangles) {
  auto overlay = x_->find("overlay");
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(x_->wait_viewable(*overlay, true));
  // The bar, 720 x 80 at (20, 300) of the 760 x 400 page, with its shadow: 30 px of blur, 10 px
  // lower. The window shows it held to the page.
  const std::string bar = " drawn -10,290,780,130";
  const XRect cut{0, 290, 760, 110};
  struct Case {
    std::string region;
    std::vector<XRect> shape;  // X's own rectangles, in its order, in page pixels
    XRect window;              // the part of the page the window shows
  };
  const Case cases[] = {
      {"none drawn", {}, {380, 399, 1, 1}},
      {"whole", {{0, 0, 760, 400}}, {0, 0, 760, 400}},
      {"16,296,728,88" + bar, {{16, 296, 729, 89}}, cut},
      // Fewer rectangles than it draws, none, none of a real size, one where nothing is drawn:
      // the window still shows the bar and takes input only where they lie within it.
      {"300,320,50,50" + bar, {{300, 320, 51, 51}}, cut},
      {"none" + bar, {}, cut},
      {"300,320,-50,-50" + bar, {}, cut},
      {"16,296,728,88 300,20,100,100" + bar, {{16, 296, 729, 89}}, cut},
      // Not told what is drawn: all of the page may be.
      {"300,320,50,50", {{300, 320, 51, 51}}, {0, 0, 760, 400}},
      {"10.5,20.25,9.5,4 drawn 10.5,20.25,9.5,4", {{10, 20, 10, 5}}, {10, 20, 10, 5}},
      // Two that overlap make one area; a rectangle with no size at all still takes its pixel.
      {"0,0,10,10 5,5,10,10 100,100,0,0 drawn 0,0,200,200",
       {{0, 0, 11, 5}, {0, 5, 16, 6}, {5, 11, 11, 5}, {100, 100, 1, 1}},
       {0, 0, 200, 200}},
      {"nan,0,10,10 20,0,5,5 drawn nan,0,10,10 20,0,5,5 0,0,0,30 0,0,-5,30",
       {{20, 0, 5, 5}},
       {20, 0, 5, 5}},
      {"-1e300,-1e300,1e301,1e301 drawn -1e300,-1e300,1e301,1e301",
       {{0, 0, 760, 400}},
       {0, 0, 760, 400}},
  };
  const auto [px, py] = page_origin();
  for (const Case& c : cases) {
    EXPECT_EQ(ask("input overlay " + c.region), "ok");
    EXPECT_TRUE(window_shows(*overlay, px, py, c.window)) << c.region;
    EXPECT_EQ(page_origin(), std::pair(px, py)) << c.region << ": the page stays where it is";
    EXPECT_EQ(text(shape_in_page(*overlay)), text(c.shape)) << c.region;
  }
  EXPECT_EQ(ask("input overlay 16,296,728,88" + bar), "ok");
  EXPECT_EQ(ask("hide overlay"), "ok");
  ASSERT_TRUE(x_->wait_viewable(*overlay, false));
  EXPECT_EQ(ask("show overlay"), "ok");
  ASSERT_TRUE(x_->wait_viewable(*overlay, true));
  EXPECT_TRUE(eventually([&] { return text(shape_in_page(*overlay)) == "16,296,729,89 "; }))
      << text(shape_in_page(*overlay));
  EXPECT_TRUE(window_shows(*overlay, px, py, cut));

  x_->warp_pointer(123, 456);
  EXPECT_EQ(ask("cursor"), "123 456");
}

// Moved from outside (what a window manager does for a drag, a keyboard move or a client's
// request), the window keeps its new place through every later cut, hidden and shown again; a
// move the program makes puts it where that says.
TEST_F(CutOverlay, AMoveItDidNotMakeHoldsThroughLaterCuts) {
  auto overlay = x_->find("overlay");
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(x_->wait_viewable(*overlay, true));
  const std::string bar = "16,296,728,88 drawn -10,290,780,130";
  const std::string card = "16,296,728,88 16,200,300,50 drawn -10,290,780,130 12,196,308,58";
  EXPECT_EQ(ask("input overlay " + bar), "ok");
  const auto [px, py] = page_origin();
  ASSERT_TRUE(window_shows(*overlay, px, py, {0, 290, 760, 110}));
  const XRect g = x_->geometry(*overlay);
  x_->move(*overlay, g.x + 300, g.y + 250);
  const std::string moved = std::to_string(px + 300) + "," + std::to_string(py + 250);
  ASSERT_TRUE(line("lirra-shell: overlay moved to " + moved)) << "the program saw the move";
  for (const std::string& region : {card, bar, card}) {
    EXPECT_EQ(ask("input overlay " + region), "ok");
    EXPECT_TRUE(window_shows(*overlay, px + 300, py + 250,
                             region == card ? XRect{0, 196, 760, 204} : XRect{0, 290, 760, 110}))
        << region;
    EXPECT_EQ(page_origin(), std::pair(px + 300, py + 250)) << region;
  }
  EXPECT_EQ(ask("hide overlay"), "ok");
  ASSERT_TRUE(x_->wait_viewable(*overlay, false));
  EXPECT_EQ(ask("show overlay"), "ok");
  ASSERT_TRUE(x_->wait_viewable(*overlay, true));
  EXPECT_EQ(ask("input overlay " + bar), "ok");
  EXPECT_TRUE(window_shows(*overlay, px + 300, py + 250, {0, 290, 760, 110}));

  EXPECT_EQ(ask("move overlay 100 200"), "ok");
  EXPECT_TRUE(window_shows(*overlay, 100, 200, {0, 290, 760, 110}));
  EXPECT_EQ(ask("input overlay " + card), "ok");
  EXPECT_TRUE(window_shows(*overlay, 100, 200, {0, 196, 760, 204}));
}

TEST_F(ShellUnderX, ScreenshotOfBothWindows) {
  // A compositing manager makes the overlay's transparent parts show what lies below.
  Child compositor({"xcompmgr"}, {"DISPLAY=" + xvfb_->display()});
  EXPECT_EQ(ask("show main"), "ok");
  auto main = x_->find("main");
  ASSERT_TRUE(main && x_->wait_viewable(*main, true));
  ASSERT_TRUE(report("main", "painted"));
  ASSERT_TRUE(report("overlay", "painted"));
  std::this_thread::sleep_for(300ms);  // let the compositor draw the frame
  std::filesystem::create_directories(LIRRA_ARTIFACTS_DIR);
  const std::string path = std::string(LIRRA_ARTIFACTS_DIR) + "/shell-windows.png";
  std::filesystem::remove(path);
  EXPECT_EQ(ask("screenshot " + path), "ok");
  std::ifstream png(path, std::ios::binary);
  char magic[8] = {};
  png.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// The main page asks for one restart (the probe app allows it once per marker file).
class ShellRestart : public ShellUnderX {
  std::vector<std::string> extra_env() override {
    return {"LIRRA_PROBE_RESTART_MARK=" + (root_ / "restart-mark").string()};
  }
};

TEST_F(ShellRestart, RestartStartsTheProgramAgainAndEndsThisOne) {
  const pid_t first = app_->pid();
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  // The new program writes to the same output; it runs with the same arguments and environment.
  const std::string first_setup = "setup both " + std::to_string(first);
  auto again = app_->wait_for(
      [&](const std::string& l) { return l.starts_with("setup both ") && l != first_setup; });
  ASSERT_TRUE(again);
  const pid_t second = std::stoi(again->substr(again->rfind(' ') + 1));
  EXPECT_NE(second, first);
  EXPECT_EQ(std::count_if(app_->seen().begin(), app_->seen().end(),
                          [](const std::string& l) {
                            return l.starts_with("report main {\"what\":\"ready\"");
                          }),
            1);
  EXPECT_TRUE(app_->wait_for_prefix("report main {\"what\":\"ready\""));
  kill(second, SIGTERM);
}

// The program has the updater plug-in, on a release manifest of a local HTTPS server that offers
// 0.2.0 with a signed installer (a script that records its arguments).
class ShellUpdater : public ShellUnderX {
 protected:
  // Made here, before the program starts: it needs their addresses.
  std::vector<std::string> extra_env() override {
    marker_ = root_ / "installed";
    downloads_ = root_ / "downloads";
    server_ = std::make_unique<HttpsServer>(root_);
    const auto key = MinisignKey::make(root_, "ours");
    const auto script = root_ / "installer.run";
    write_text(script, "#!/bin/sh\necho \"args=$*\" > '" + marker_.string() + ".part' && mv '" +
                           marker_.string() + ".part' '" + marker_.string() + "'\n");
    server_->answer(kInstaller, {200, read_text(script)});
    server_->answer(
        "/latest.json",
        {200, R"({"version":"0.2.0","platforms":{")" + std::string(updater::this_platform()) +
                  R"(":{"url":")" + server_->url(kInstaller) + R"(","signature":")" +
                  base64(key.sign(script)) + R"("}}})"});
    std::filesystem::create_directory(downloads_);
    return {"LIRRA_PROBE_UPDATER_ENDPOINT=" + server_->url("/latest.json"),
            "LIRRA_PROBE_UPDATER_PUBKEY=" + key.pubkey_base64(),
            "LIRRA_PROBE_UPDATER_CA=" + server_->ca_file(),
            "LIRRA_PROBE_UPDATER_DIR=" + downloads_.string(), "no_proxy=127.0.0.1"};
  }
  void TearDown() override {
    ShellUnderX::TearDown();
    server_.reset();
  }

  static constexpr const char* kInstaller = "/downloads/lirra-0.2.0.run";
  std::unique_ptr<HttpsServer> server_;
  std::filesystem::path marker_;
  std::filesystem::path downloads_;
};

TEST_F(ShellUpdater, PagesCheckThenDownloadThenInstall) {
  ASSERT_TRUE(report("main", "ready"));
  const std::string version = R"({"version":"0.2.0"})";
  EXPECT_EQ(page_call("main", "plugin:updater|download", version),
            R"({"error":"no update to version 0.2.0 was offered"})");
  EXPECT_EQ(page_call("main", "plugin:updater|check"),
            R"({"ok":{"version":"0.2.0","current_version":"0.1.2","date":null,"body":null}})");
  EXPECT_EQ(page_call("main", "plugin:updater|install", version),
            R"({"error":"the update to version 0.2.0 has not been downloaded"})");
  EXPECT_EQ(page_call("main", "plugin:updater|install", "{}"),
            R"({"error":"invalid args `version` for command `plugin:updater|install`: command )"
            R"(plugin:updater|install missing required key version"})");
  EXPECT_EQ(page_call("main", "plugin:updater|download", version), R"({"ok":null})");
  // Downloaded and kept; nothing started yet.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads_),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_FALSE(std::filesystem::exists(marker_));
  EXPECT_FALSE(app_->wait_exit(0ms));

  // Installing starts the kept installer and ends the program before any answer.
  EXPECT_EQ(ask(R"(emit_to main test://call {"what":"install","cmd":"plugin:updater|install",)"
                R"("args":{"version":"0.2.0"}})"),
            "ok");
  EXPECT_EQ(app_->wait_exit(kHangLimit), 0);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker_); }));
  EXPECT_EQ(read_text(marker_), "args=--passive\n");
}

TEST_F(ShellUnderX, ExitRequestEndsTheLoopWithItsCode) {
  app_->send("quit");  // the program may end before the request's own answer is printed
  EXPECT_TRUE(app_->wait_for_prefix("exit 3"));
  EXPECT_EQ(app_->wait_exit(kHangLimit), 3);
}

}  // namespace
}  // namespace lirra::testing
