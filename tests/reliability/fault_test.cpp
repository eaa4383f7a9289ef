// Faults the session engine must survive: a data folder that turns read-only, fills up or
// disappears; a microphone that goes away mid-session; a panic on the audio thread or in the
// metrics task. Saves fail with their texts, nothing already saved is lost, the session slot stays
// usable and stop answers.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "deepgram/test_certificate.h"
#include "deepgram/ws_peer.h"
#include "lib/crash_report.h"
#include "lib/session_engine.h"
#include "lib/session_files.h"
#include "reliability/file_bytes.h"
#include "runtime/panic.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/settings.h"
#include "support/engine_fixture.h"
#include "support/hang_limit.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_bytes;
using testing::tone_spec;

// A mount namespace of this process's own, taken before any thread exists (namespaces belong to
// threads; those started later inherit it), so that the tests can mount over their data home.
const bool kOwnMounts =
    unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;

const testing::TestCertificate& peer_cert() {
  static const auto cert = testing::make_self_signed("IP:127.0.0.1");
  return cert;
}

bool wait_for_text(const fs::path& file, const std::string& text) {
  return testing::eventually([&] { return file_bytes(file).find(text) != std::string::npos; });
}

class EngineFaults : public testing::EngineFixture {
 protected:
  Result<std::string> session(std::uint64_t at) {
    engine.unix_seconds = [at] { return at; };
    auto started = start_session(state, engine, std::nullopt, std::nullopt);
    if (!started) return started;
    return stop();
  }
  // A tmpfs of the given size over the data home.
  bool mount_data_home(const std::string& size) {
    return kOwnMounts && mount("tmpfs", root_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  void TearDown() override {
    umount2(root_.c_str(), MNT_DETACH);
    EngineFixture::TearDown();
  }
};

TEST_F(EngineFaults, ReadOnlyOrFullFolderFailsTheSaveAndKeepsWhatWasSaved) {
  if (!mount_data_home("1m")) GTEST_SKIP() << "no mount namespace here";
  struct Case {
    const char* fault;
    std::string text;
  };
  const Case cases[] = {{"read-only", "Read-only file system (os error 30)"},
                        {"full", "No space left on device (os error 28)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0);
    ASSERT_TRUE(session(1700000000).ok());
    const fs::path saved = sessions() / "1700000000.json";
    const std::string before = file_bytes(saved);
    ASSERT_FALSE(before.empty());

    if (std::string(c.fault) == "read-only") {
      ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    } else {
      std::ofstream filler(root_ / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size())) {
      }
    }
    // The same second again: the session would take the next one; the fault refuses it first.
    auto failed = session(1700000000);
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find(c.text), std::string::npos) << failed.error();
    EXPECT_EQ(file_bytes(saved), before) << "the earlier record is intact";
    EXPECT_FALSE(*state.session.lock()) << "the slot is free again";
    auto settings_saved = save_settings(state.settings, app.get(), Settings{});
    ASSERT_FALSE(settings_saved.ok());
    EXPECT_NE(settings_saved.error().find(c.text), std::string::npos) << settings_saved.error();

    ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0);
    fs::remove(root_ / "filler");
    EXPECT_TRUE(session(1700000001).ok()) << "saves work again once the fault is gone";
  }
}

TEST_F(EngineFaults, FolderRemovedWhileRunningIsMadeAgain) {
  auto spec = tone_spec(20);
  spec.burst_on_start = 0;
  spec.speed = 1;
  use_device(spec);
  engine.unix_seconds = [] { return std::uint64_t{1700000100}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  std::this_thread::sleep_for(100ms);
  fs::remove_all(app_folder());
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  auto record = load_record("1700000100");
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(record->has_audio) << "the recording went with the folder";
}

TEST_F(EngineFaults, MicrophoneGoneMidSessionIsReportedAndTheSessionStillSaves) {
  auto spec = tone_spec();
  spec.stream_error = "The device has been unplugged";
  use_device(spec);
  ::testing::internal::CaptureStderr();
  engine.unix_seconds = [] { return std::uint64_t{1700000200}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  std::this_thread::sleep_for(50ms);
  auto stopped = stop();
  const std::string err_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_NE(err_text.find("microphone stream error: The device has been unplugged\n"),
            std::string::npos)
      << err_text;
  EXPECT_TRUE(load_record("1700000200").ok());
}

// A disk with no file left to make once the checkpoint has its own: the recording cannot be made.
// The user is told, and the session goes on and is saved without it.
TEST_F(EngineFaults, ARecordingThatCannotBeMadeIsToldAndTheSessionGoesOn) {
  if (!mount_data_home("1m")) GTEST_SKIP() << "no mount namespace here";
  ASSERT_TRUE(sessions_dir().ok());
  struct statvfs fs_stat {};
  ASSERT_EQ(statvfs(root_.c_str(), &fs_stat), 0);
  // Room for the journal and the head only (the head's temporary becomes the head).
  const auto used = fs_stat.f_files - fs_stat.f_ffree;
  ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT,
                  ("size=1m,nr_inodes=" + std::to_string(used + 2)).c_str()),
            0);
  engine.unix_seconds = [] { return std::uint64_t{1700000300}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(app->payloads("lirra://error"),
            std::vector<std::string>{"\"The recording could not be started: No space left on "
                                     "device (os error 28). The session goes on without it.\""});
  // The stop's record needs a file of its own: room for it again.
  ASSERT_EQ(mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT, "size=1m,nr_inodes=1000"), 0);
  auto stopped = stop();
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  auto record = load_record("1700000300");
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(parse_record(file_bytes(sessions() / "1700000300.json"))->has_audio);
  EXPECT_NEAR(record->summary.duration_secs, 0.992, 1e-9);
}

// The default device itself panics when the audio thread asks for it.
class PanickingHost final : public CaptureHost {
 public:
  Result<InputDevices> input_devices() override { panic("device list broke"); }
  std::shared_ptr<InputDevice> default_input_device() override { panic("default device broke"); }
};

// Delivering one event panics on the thread that emits it: the metrics task's ticks, the
// transcription task's results.
class PanickingApp final : public testing::FakeApp {
 public:
  explicit PanickingApp(std::string event) : event_(std::move(event)) {}
  void emit(std::string_view event, std::string payload) override {
    if (event == event_) panic("event bus broke on " + event_);
    FakeApp::emit(event, std::move(payload));
  }

 private:
  std::string event_;
};

TEST_F(EngineFaults, PanicsOnSessionThreadsWriteTheCrashFileAndLeaveTheSlotUsable) {
  const PanicHook previous = set_panic_hook([](const PanicInfo&) {});  // quiet on stderr
  install_crash_hook();
  const fs::path crash = *crash_report_path();

  engine.capture = std::make_shared<PanickingHost>();
  auto failed = start_session(state, engine, std::nullopt, std::nullopt);
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(file_bytes(crash).find("default device broke"), std::string::npos);
  EXPECT_FALSE(*state.session.lock());
  EXPECT_EQ(stop().error(), "Not listening.");

  engine.capture = host;
  engine.app = std::make_shared<PanickingApp>("lirra://metrics");
  engine.unix_seconds = [] { return std::uint64_t{1700000300}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::nullopt).ok());
  EXPECT_TRUE(wait_for_text(crash, "event bus broke on lirra://metrics"));
  auto stopped = stop();
  EXPECT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_TRUE(load_record("1700000300").ok());
  EXPECT_TRUE(session(1700000301).ok()) << "the slot takes the next session";

  set_panic_hook(previous);
}

// The capture layer throws, or panics, while the stream is built or started, when the processing
// thread is already running: the start answers as for a microphone that never reported, the fault
// is in the crash file, the recording is finished, and the slot takes the next session.
TEST_F(EngineFaults, ACaptureFaultWhileTheStreamStartsAnswersTheStart) {
  const PanicHook previous = set_panic_hook([](const PanicInfo&) {});
  install_crash_hook();
  const fs::path crash = *crash_report_path();
  std::uint64_t at = 1700000400;
  for (const auto step : {testing::FakeStep::Build, testing::FakeStep::Start}) {
    for (const bool panics : {false, true}) {
      const std::string message = "stream broke, case " + std::to_string(at);
      SCOPED_TRACE(message);
      auto spec = tone_spec();
      spec.throws = testing::FakeThrow{step, panics, message};
      use_device(spec);
      engine.unix_seconds = [at] { return at; };
      auto failed = start_session(state, engine, std::nullopt, std::nullopt);
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error(), "Microphone did not start in time.");
      EXPECT_FALSE(*state.session.lock());
      EXPECT_TRUE(wait_for_text(crash, message));
      const std::string wav = file_bytes(sessions() / (std::to_string(at) + ".wav"));
      ASSERT_GE(wav.size(), 44u);
      std::uint32_t data = 0;
      std::memcpy(&data, wav.data() + 40, 4);
      EXPECT_EQ(wav.size(), 44u + data) << "the header is complete when the start answers";

      use_device(tone_spec());
      EXPECT_TRUE(session(at + 1).ok()) << "the slot takes the next session";
      at += 2;
    }
  }
  set_panic_hook(previous);
}

// The transcription task panics on the service's first result.
TEST_F(EngineFaults, PanicOnTheTranscriptionTaskLeavesTheSessionStoppable) {
  const PanicHook previous = set_panic_hook([](const PanicInfo&) {});
  install_crash_hook();
  const fs::path crash = *crash_report_path();
  testing::WsPeer peer(peer_cert(), [](testing::PeerSession& s) -> asio::awaitable<void> {
    co_await s.accept();
    co_await s.send_text(R"({"type":"Results","is_final":true,"channel":{"alternatives":[)"
                         R"({"words":[{"word":"hi","start":0.1,"end":0.2}]}]}})");
    co_await s.read_until_close_stream();
  });
  engine.app = std::make_shared<PanickingApp>("lirra://transcript");
  engine.transcription = {"127.0.0.1", peer.port(), {peer_cert().cert_pem}};
  engine.unix_seconds = [] { return std::uint64_t{1700000302}; };
  ASSERT_TRUE(start_session(state, engine, std::nullopt, std::string("token")).ok());
  EXPECT_TRUE(wait_for_text(crash, "event bus broke on lirra://transcript"));
  auto stopped = stop();
  EXPECT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_NE(file_bytes(crash).find("event bus broke on lirra://transcript"), std::string::npos)
      << "the report keeps the panic's own message: " << file_bytes(crash);
  EXPECT_TRUE(load_record("1700000302").ok());
  EXPECT_FALSE(*state.session.lock());
  set_panic_hook(previous);
}

// What cannot be removed is answered with the system's text and no event: the page then shows no
// empty history over files that are still there. Once it can go, it goes.
TEST_F(EngineFaults, DeleteAllThatCannotRemoveEverythingAnswersWhyAndAnnouncesNothing) {
  if (!kOwnMounts) GTEST_SKIP() << "no mount namespace here";
  fs::create_directories(sessions() / "stuck");
  std::ofstream(sessions() / "1700000400.json") << "{}";
  std::ofstream(sessions() / "stuck" / "1700000401.json") << "{}";
  const std::string stuck = (sessions() / "stuck").string();
  ASSERT_EQ(mount(stuck.c_str(), stuck.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, stuck.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  testing::FakeApp files_app;
  auto failed = delete_all_data(files_app, {});
  umount2(stuck.c_str(), MNT_DETACH);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Read-only file system (os error 30)");
  EXPECT_TRUE(files_app.events().empty());
  EXPECT_TRUE(fs::exists(sessions() / "stuck" / "1700000401.json"));
  ASSERT_TRUE(delete_all_data(files_app, {}).ok());
  EXPECT_TRUE(fs::is_empty(sessions()));
  EXPECT_EQ(files_app.events().size(), 1u);
}

}  // namespace
}  // namespace lirra
