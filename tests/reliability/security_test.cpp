// Security checks through the commands' own functions: session ids that try to leave the sessions
// folder reach no file, special files planted in the data folder read as unreadable ones, and the
// speech credential never shows in events, errors, standard error or files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fstream>

#include "lib/session_engine.h"
#include "lib/session_files.h"
#include "lib/session_list.h"
#include "reliability/file_bytes.h"
#include "store/record_store.h"
#include "store/settings.h"
#include "support/bounded_child.h"
#include "support/engine_fixture.h"
#include "support/fake_app.h"
#include "support/fake_capture.h"
#include "support/hang_limit.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_bytes;

// Paths used by the tests (sessions(), app_folder(), root_) come from the TempDataHome fixture.
class Security : public testing::TempDataHome {};

TEST_F(Security, SessionIdsCannotLeaveTheSessionsFolder) {
  // Decoys one and two levels up, named as the commands would name them.
  fs::create_directories(sessions());
  // The decoys look like a minimal record, so a lookup that escaped the folder would find a file
  // it could parse instead of failing on garbage.
  const std::string decoy = R"({"version":1,"id":"x"})";
  // Both .json and .wav decoys, because the record commands reach the record file and
  // read_recording reaches the audio.
  for (const fs::path& p : {app_folder() / "decoy.json", app_folder() / "decoy.wav",
                            root_ / "decoy.json", root_ / "decoy.wav"})
    std::ofstream(p) << decoy;
  // Gives the ids "settings" and "../settings" a real file that a rename or delete could damage.
  std::ofstream(app_folder() / "settings.json") << "{}";

  testing::FakeApp app;
  // Parent steps, dot-only names, the empty id, an absolute path, an id-like prefix that then
  // climbs, percent-encoded dots, a backslash separator, and names of files that exist beside the
  // sessions folder.
  const char* ids[] = {"../decoy",
                       "../../decoy",
                       "..",
                       ".",
                       "",
                       "/etc/passwd",
                       "1/../../decoy",
                       "1700000000/../../decoy",
                       "%2e%2e/decoy",
                       "..\\decoy",
                       "settings",
                       "../settings"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    // Every command must refuse with this exact message; rename gets a valid target name, so only
    // the source id can be refused.
    EXPECT_EQ(get_session(id).error(), "Invalid session id.");
    EXPECT_EQ(read_recording(id).error(), "Invalid session id.");
    EXPECT_EQ(rename_session(app, id, "taken").error(), "Invalid session id.");
    EXPECT_EQ(delete_session(app, id).error(), "Invalid session id.");
  }
  // Byte-equal decoys after the loop show that no command wrote, renamed or removed one.
  for (const fs::path& p : {app_folder() / "decoy.json", app_folder() / "decoy.wav",
                            root_ / "decoy.json", root_ / "decoy.wav"})
    EXPECT_EQ(file_bytes(p), decoy) << p;
  EXPECT_EQ(file_bytes(app_folder() / "settings.json"), "{}");
  // Refused ids emit no events at all.
  EXPECT_TRUE(app.events().empty());
}

// A FIFO blocks a plain open forever and /dev/zero never ends; in the data folder both must read
// as files that cannot be read, and a readable session beside them still lists.
TEST_F(Security, SpecialFilesReadAsUnreadable) {
  fs::create_directories(sessions());
  Record good;
  good.id = "1";
  good.summary.started_at = 1;
  // Session "1" is readable, so the list must still show it beside the planted files.
  ASSERT_TRUE(save_record(good).ok());
  // An ASSERT inside the lambda only returns from the lambda, so a failed mkfifo records a failure
  // and the test goes on.
  auto plant = [](const char* kind, const fs::path& p) {
    if (std::string_view(kind) == "fifo")
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
    else
      fs::create_symlink("/dev/zero", p);
  };
  // Session 2's record and recording, the settings file and the crash report file: each path a
  // different command reads.
  const fs::path planted[] = {sessions() / "2.json", sessions() / "2.wav",
                              app_folder() / "settings.json", app_folder() / "last-crash.txt"};
  for (const char* kind : {"fifo", "zero"}) {
    SCOPED_TRACE(kind);
    for (const fs::path& p : planted) plant(kind, p);
    // The five results come back as one string, one per line, with the list on the first line.
    const std::string answer = testing::in_bounded_child([] {
      const auto list = list_sessions();
      std::string out = list ? *list : list.error();
      out += "\n" + get_session("2").error();
      out += "\n" + read_recording("2").error();
      // Settings equal to a default-constructed Settings mean settings.json was treated as
      // unreadable.
      out += "\n" + std::string(load_settings() == Settings{} ? "defaults" : "read");
      out += "\n" + take_crash_report().value_or("no report");
      return out;
    });
    const std::size_t end_of_list = answer.find('\n');
    const std::string list = answer.substr(0, end_of_list);
    // rfind at position 0 is a prefix check: the list must open with session 1's entry.
    EXPECT_EQ(list.rfind("[{\"id\":\"1\",", 0), 0u) << answer;
    EXPECT_EQ(list.find("\"id\":\"2\""), std::string::npos) << list;
    // With no newline, find gives npos; std::min turns that into the size, so substr returns ""
    // and the check fails instead of substr throwing out_of_range.
    EXPECT_EQ(answer.substr(std::min(end_of_list, answer.size())),
              "\nSession not found.\nNo recording for this session.\ndefaults\nno report");
    // The paths are removed so the next kind can be planted at them; mkfifo and create_symlink
    // both fail on an existing path.
    for (const fs::path& p : planted) fs::remove(p);
  }
}

TEST_F(Security, TheSpeechCredentialAppearsNowhere) {
  // A distinctive string, so any leak shows up in a plain substring search.
  const std::string credential = "sk-live-credential-0123456789";
  std::uint16_t closed_port;
  {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port; the acceptor is destroyed at the end of the block,
    // so nothing listens there when the engine connects.
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    closed_port = a.local_endpoint().port();
  }
  auto app = std::make_shared<testing::FakeApp>();
  auto host = std::make_shared<testing::FakeHost>();
  testing::FakeDeviceSpec spec;
  spec.name = "Fake Mic";
  spec.samples = std::vector<float>(16000, 0.2f);
  spec.burst_on_start = 1000;
  testing::use_device(*host, std::move(spec));
  AsyncRuntime runtime{2, 2};
  AppState state;
  SessionEngine engine;
  engine.app = app;
  engine.runtime = &runtime;
  engine.capture = host;
  engine.microphone_wait = testing::kHangLimit;  // a bound on a hang here, not a speed
  engine.transcription.host = "127.0.0.1";
  // Pointing transcription at the closed port makes the connection fail, so the error path runs
  // with the credential in hand.
  engine.transcription.port = closed_port;

  ::testing::internal::CaptureStderr();
  // The credential is passed as the last argument of start_session.
  auto started = start_session(state, engine, std::nullopt, credential);
  ASSERT_TRUE(started.ok()) << started.error();
  // Waits until the refused connection has been reported before stopping.
  testing::eventually([&] {
    for (const auto& e : app->events())
      if (e.event == "lirra://error") return true;
    return false;
  });
  auto stopped = testing::stop_and_wait(runtime, state, engine);
  // Read before the ASSERT below, so capturing ends even when stopping failed.
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stopped.ok()) << stopped.error();

  std::size_t errors = 0;
  for (const auto& e : app->events()) {
    errors += e.event == "lirra://error";
    // Every event payload is searched, not only the error ones.
    EXPECT_EQ(e.payload.find(credential), std::string::npos) << e.event;
  }
  EXPECT_EQ(errors, 1u) << "the refused connection was reported";
  EXPECT_EQ(started->find(credential), std::string::npos);
  EXPECT_EQ(stopped->find(credential), std::string::npos);
  EXPECT_EQ(err_text.find(credential), std::string::npos) << err_text;
  // Every regular file under the temporary data home is searched, including any record or crash
  // report the session left.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(file_bytes(entry.path()).find(credential), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace lirra
