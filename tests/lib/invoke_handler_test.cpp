/*
 * Drives invoke_handler with commands as the page sends them, against a fake app, a fake capture
 * host and a temporary data folder, and checks each reply's kind and text. The fixture makes this
 * thread the main loop. call() dispatches a command, then spins the GLib context until the reply
 * closure has run or the hang limit passes. The tests cover exact command names, argument decoding
 * texts, settings, hit rectangles becoming the overlay's input region, session id checks, one
 * whole session, and the history list waiting for start-up recovery.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "lib/invoke_handler.h"
#include "lib/session_recovery.h"
#include "shell/main_thread.h"
#include "store/checkpoint.h"
#include "store/record_store.h"
#include "support/fake_app.h"
#include "support/fake_capture.h"
#include "support/hang_limit.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Reply;

class InvokeHandler : public testing::TempDataHome {
 protected:
  void SetUp() override {
    // The temporary data folder is set up before the main loop and the fakes.
    TempDataHome::SetUp();
    shell::open_main_loop();  // this thread plays the main thread: answers land at once
    app = std::make_shared<testing::FakeApp>();
    // call() names "overlay" as the sending window, and set_hit_rects' regions are read back from
    // this window.
    app->add_window("overlay");
    main_window = app->add_window("main");
    host = std::make_shared<testing::FakeHost>();
    testing::FakeDeviceSpec spec;
    spec.name = "Desk Mic";
    spec.samples = std::vector<float>(16000, 0.2f);
    spec.burst_on_start = 1000;
    auto mic = std::make_shared<testing::FakeDevice>(spec);
    // A device with no name: list_input_devices leaves it out and answers only ["Desk Mic"].
    testing::FakeDeviceSpec nameless;
    nameless.name = std::nullopt;
    host->devices = {mic, std::make_shared<testing::FakeDevice>(nameless)};
    // start_session with a null source picks this device, so its reply names "Desk Mic".
    host->default_device = mic;
    engine.app = app;
    engine.runtime = &runtime;
    engine.capture = host;
  }
  void TearDown() override {
    // The main loop is closed before the data folder is removed.
    shell::close_main_loop();
    TempDataHome::TearDown();
  }

  // Calls the handler and waits for the one answer; none when the command is not handled.
  std::optional<Reply> call(const std::string& command, const std::string& args = "{}",
                            shell::Payload::Kind kind = shell::Payload::Kind::Json) {
    std::optional<Reply> reply;
    shell::Invoke invoke{
        command, {kind, args}, "overlay", shell::Responder([&](Reply r) { reply = std::move(r); })};
    CommandContext ctx{state, engine};
    // A false return means the command is not handled. That yields nullopt, which is what
    // NamesMatchExactly relies on.
    if (!invoke_handler(ctx, invoke)) return std::nullopt;
    invoke.responder = shell::Responder();
    const auto deadline = std::chrono::steady_clock::now() + testing::kHangLimit;
    // Non-blocking iterations run pending main-loop work, where the responder stores the reply,
    // without ever stalling past the deadline.
    while (!reply && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(reply) << command << " never answered";
    return reply;
  }
  std::string json(const std::string& command, const std::string& args = "{}") {
    auto r = call(command, args);
    if (!r) return "<not handled>";
    // json() expects a Json reply and error() expects an Error reply. Either returns "<not
    // handled>" when the command is not handled.
    EXPECT_EQ(r->kind, Reply::Kind::Json) << command << " " << args << ": " << r->body;
    return r->body;
  }
  std::string error(const std::string& command, const std::string& args = "{}") {
    auto r = call(command, args);
    if (!r) return "<not handled>";
    EXPECT_EQ(r->kind, Reply::Kind::Error) << command << " " << args << ": " << r->body;
    return r->body;
  }

  AsyncRuntime runtime{2, 2};
  AppState state;
  SessionEngine engine;
  std::shared_ptr<testing::FakeApp> app;
  std::shared_ptr<testing::FakeWindow> main_window;
  std::shared_ptr<testing::FakeHost> host;
};

// The start's recovery runs beside the windows; the history's list waits for its end, and so lists
// what the crash left.
TEST_F(InvokeHandler, TheListWaitsForTheStartsRecovery) {
  // A .live checkpoint head is left behind as a crashed session would leave it.
  fs::create_directories(sessions());
  CheckpointHead head;
  head.started_at = 1700000000;
  head.elapsed = 4;
  std::ofstream(sessions() / "1700000000.live", std::ios::binary) << encode_checkpoint_head(head);
  std::promise<void> release;
  // Recovery blocks on the shared future, so it cannot finish before list_sessions is asked for.
  state.recovery.start([released = release.get_future().share()] {
    released.wait();
    recover_sessions();
  });
  std::optional<Reply> reply;
  // The list is asked for from another thread, while this thread later pumps the main loop where
  // the reply lands.
  std::thread asker([&] {
    shell::Invoke invoke{"list_sessions",
                         {shell::Payload::Kind::Json, "{}"},
                         "main",
                         shell::Responder([&](Reply r) { reply = std::move(r); })};
    CommandContext ctx{state, engine};
    invoke_handler(ctx, invoke);
  });
  // Recovery is released only after the asker has started. The list must therefore wait for
  // recovery to see the session.
  release.set_value();
  asker.join();
  const auto deadline = std::chrono::steady_clock::now() + testing::kHangLimit;
  while (!reply && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  ASSERT_TRUE(reply);
  // The recovered session takes its id from the checkpoint file's name.
  EXPECT_NE(reply->body.find(R"("id":"1700000000")"), std::string::npos) << reply->body;
}

TEST_F(InvokeHandler, NamesMatchExactly) {
  // A change of case or an extra space makes the command unknown. Only "quit" is handled, and it
  // exits the app with code 0.
  EXPECT_FALSE(call("Quit"));
  EXPECT_FALSE(call("quit "));
  EXPECT_EQ(json("quit"), "null");
  EXPECT_EQ(app->exit_codes, std::vector<int>{0});
}

TEST_F(InvokeHandler, StateCommandsAndTheirDecodingTexts) {
  // A wrong type and a missing key each produce a decoding text naming the argument and the
  // command.
  EXPECT_EQ(error("set_paused", R"({"paused":"yes"})"),
            "invalid args `paused` for command `set_paused`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(error("set_paused"),
            "invalid args `paused` for command `set_paused`: command set_paused missing required "
            "key paused");
  // An extra key passes decoding. The refusal comes from the state, because no session is running.
  EXPECT_EQ(error("set_paused", R"({"paused":true,"extra":1})"), "Not listening.");
  EXPECT_EQ(json("get_settings"), settings_json_compact(Settings{}));
  EXPECT_EQ(error("save_settings", R"({"settings":{"language":"de"}})"), "Unsupported language.");
  // Both saved fields show in the next get_settings.
  EXPECT_EQ(json("save_settings", R"({"settings":{"language":"fr","frequency":"rarely"}})"),
            "null");
  EXPECT_NE(json("get_settings").find(R"("frequency":"rarely","language":"fr")"),
            std::string::npos);

  // A rectangle may be an object with x, y, w and h (the extra z is ignored) or an array of four
  // numbers.
  EXPECT_EQ(json("set_hit_rects", R"({"rects":[{"x":1,"y":2,"w":30.5,"h":4,"z":9},[0,0,10,10]]})"),
            "null");
  EXPECT_EQ(state.hit_rects->lock()->size(), 2u);
  // An array of three numbers is refused, and the accepted list stays in place.
  EXPECT_NE(error("set_hit_rects", R"({"rects":[[1,2,3]]})").find("invalid args `rects`"),
            std::string::npos);
  EXPECT_EQ(state.hit_rects->lock()->size(), 2u) << "a refused call keeps the list";
  // An empty rects list clears the regions, and drawn is passed on as given.
  EXPECT_EQ(json("set_hit_rects", R"({"rects":[],"drawn":[[-10,290,780,130]]})"), "null");
  EXPECT_TRUE(state.hit_rects->lock()->empty());
  EXPECT_NE(
      error("set_hit_rects", R"({"rects":[],"drawn":[[1,2,3]]})").find("invalid args `drawn`"),
      std::string::npos);
  EXPECT_EQ(json("set_hit_rects", R"({"rects":[[0,0,1,1]],"drawn":null})"), "null");
  // Each accepted list becomes the overlay's input region at once, with what the page draws as
  // it told (a caller that does not tell leaves all of the page drawn).
  const auto& regions = app->windows["overlay"]->regions;
  // Three accepted calls give three regions; the two refused calls add none.
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_EQ(regions[0].rects, (std::vector<HitRect>{{1, 2, 30.5, 4}, {0, 0, 10, 10}}));
  EXPECT_EQ(regions[0].drawn, std::nullopt);
  EXPECT_TRUE(regions[1].rects.empty());
  EXPECT_EQ(regions[1].drawn, (std::vector<HitRect>{{-10, 290, 780, 130}}));
  EXPECT_EQ(regions[2].drawn, std::nullopt);

  const std::string id = json("device_id");
  // device_id answers null or a 66-character text, and repeated calls give the same answer.
  EXPECT_TRUE(id == "null" || id.size() == 66) << id;
  EXPECT_EQ(json("device_id"), id);
  EXPECT_EQ(json("list_input_devices"), R"(["Desk Mic"])");
  host->list_error = "no server";
  // An error from the capture host lists no devices rather than failing the command.
  EXPECT_EQ(json("list_input_devices"), "[]");
}

TEST_F(InvokeHandler, FileAndWindowCommands) {
  EXPECT_EQ(json("open_main", R"({"view":"history"})"), "null");
  EXPECT_EQ(app->events().back(),
            (testing::EmittedEvent{"main", "lirra://navigate", R"({"view":"history","id":null})"}));
  EXPECT_EQ(json("storage_usage"), "0");
  // Letters, path parts, non-ASCII bytes and the empty string are all refused as ids before any
  // file is touched.
  for (const char* hostile : {"12a", "../1", "1/2", "\xef\xbc\x91\xef\xbc\x92", ""}) {
    const std::string args = std::string(R"({"id":")") + hostile + "\"}";
    EXPECT_EQ(error("read_recording", args), "Invalid session id.") << hostile;
    EXPECT_EQ(error("get_session", args), "Invalid session id.") << hostile;
    EXPECT_EQ(error("delete_session", args), "Invalid session id.") << hostile;
  }
  EXPECT_EQ(fs::directory_iterator(sessions()), fs::directory_iterator()) << "nothing was written";
  // A five-byte file with a NUL inside comes back verbatim as a Bytes reply.
  std::ofstream(sessions() / "12.wav", std::ios::binary) << std::string("RIFF\0", 5);
  auto bytes = call("read_recording", R"({"id":"12"})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->kind, Reply::Kind::Bytes);
  EXPECT_EQ(bytes->body, std::string("RIFF\0", 5));
  EXPECT_EQ(error("read_recording", R"({"id":"13"})"), "No recording for this session.");
  EXPECT_EQ(error("rename_session", R"({"id":"13","title":"x"})"), "Session not found.");
  // Deleting a session that does not exist still answers null.
  EXPECT_EQ(json("delete_session", R"({"id":"99"})"), "null");
  EXPECT_EQ(json("take_crash_report"), "null");
  EXPECT_EQ(json("delete_all_data"), "null");
  EXPECT_EQ(json("list_sessions"), "[]");
}

TEST_F(InvokeHandler, WholeSessionThroughTheCommands) {
  // An empty token means no transcription, while recording still starts on the default device.
  EXPECT_EQ(json("start_session", R"({"source":null,"deepgramToken":""})"),
            R"({"device":"Desk Mic","transcribing":false})");
  EXPECT_EQ(error("start_session"), "Already listening.");
  EXPECT_EQ(json("set_paused", R"({"paused":false})"), "null");
  const std::string stopped = json("stop_session");
  ASSERT_EQ(stopped.rfind(R"({"id":")", 0), 0u) << stopped;
  // The prefix {"id":" is 7 characters long, so the id runs from index 7 to the next quote.
  const std::string id = stopped.substr(7, stopped.find('"', 7) - 7);
  EXPECT_EQ(error("stop_session"), "Not listening.");

  // The title is stored trimmed of its surrounding spaces.
  EXPECT_EQ(json("rename_session", R"({"id":")" + id + R"(","title":"  Weekly sync  "})"), "null");
  const std::string list = json("list_sessions");
  EXPECT_NE(list.find(R"("title":"Weekly sync")"), std::string::npos) << list;
  const std::string detail = json("get_session", R"({"id":")" + id + "\"}");
  EXPECT_NE(detail.find(R"("id":")" + id + "\""), std::string::npos) << detail;
  // The recording makes storage use nonzero; after deletion the list is empty.
  EXPECT_NE(json("storage_usage"), "0");
  EXPECT_EQ(json("delete_session", R"({"id":")" + id + "\"}"), "null");
  EXPECT_EQ(json("list_sessions"), "[]");
}

}  // namespace
}  // namespace lirra
