#include "lib/session_engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "audio/capture_thread.h"
#include "lib/metrics_loop.h"
#include "lib/session_files.h"
#include "lib/session_notices.h"
#include "lib/session_record.h"
#include "lib/transcription_supervisor.h"
#include "runtime/os_error.h"
#include "runtime/utf8.h"
#include "store/paths.h"
#include "store/record_store.h"
#include "store/session_ids.h"

namespace lirra {
namespace {

namespace asio = boost::asio;

// The session's recording, its faults told to the user at once. One that cannot be created lets
// the session go on without it; the user is told so.
std::optional<WavWriter> open_recording(Result<WavWriter> writer, const SessionEngine& engine,
                                        SessionCheckpoint& checkpoint) {
  if (!writer) {
    tell_user(*engine.app, recording_not_created_notice(writer.error()));
    return std::nullopt;
  }
  writer->on_failure([app = engine.app](const std::string& text, std::uint32_t kept) {
    tell_user(*app, recording_stopped_notice(text, kept));
  });
  checkpoint.attach_recording(writer->sync_handle());
  return std::move(writer).value();
}

struct SessionFiles {
  std::shared_ptr<SessionCheckpoint> checkpoint;
  std::optional<WavWriter> recording;
};

// The session's identifier and files: the first second from its start on that no file of the
// sessions folder uses. Creating the files exclusively is what settles it: a name taken in between
// moves the session on to the next free second, so no file of another session is ever touched. A
// session that could not be kept is refused with the system's text.
Result<SessionFiles> claim_session_files(const SharedLiveState& live, std::uint64_t started_at,
                                         bool transcribed, bool keep_recordings,
                                         const SessionEngine& engine) {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  for (std::uint64_t from = started_at;;) {
    const std::uint64_t second = first_free_second(from, folder_names(*dir));
    from = second + 1;
    const std::string id = std::to_string(second);
    auto kept =
        SessionCheckpoint::start(id, transcribed, live, engine.app, engine.checkpoint_period);
    if (!kept && is_os_error(kept.error(), EEXIST)) continue;
    if (!kept) return std::move(kept).take_error();
    SessionFiles files{std::move(*kept), std::nullopt};
    if (keep_recordings) {
      auto path = recording_path(id);
      auto writer =
          path ? WavWriter::create(*path) : Result<WavWriter>(std::move(path).take_error());
      if (!writer && is_os_error(writer.error(), EEXIST)) {
        files.checkpoint->remove();
        continue;
      }
      files.recording = open_recording(std::move(writer), engine, *files.checkpoint);
    }
    return files;
  }
}

// The microphone's outages, told as they happen: the clock stands still meanwhile, as no audio
// comes, and the stream reopens the microphone when it is there again.
MicrophoneWatch watch_microphone(const std::shared_ptr<AppHandle>& app) {
  return {[app](const std::string& name, const std::string& text) {
            tell_user(*app, microphone_lost_notice(name, text));
          },
          [app](const std::string& name) { tell_user(*app, microphone_back_notice(name)); }};
}

// The finished recording, when it holds audio. One that holds none (no audio came, or a failed
// write left nothing) goes, so that nothing offers to play it; one removed behind the program's
// back is no recording either.
bool recording_holds_audio(const std::string& id, const SessionCheckpoint& checkpoint) {
  auto path = recording_path(id);
  if (!path) return false;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (checkpoint.recorded_samples().value_or(0) > 0) return true;
  ::unlink(path->c_str());
  return false;
}

}  // namespace

std::string speech_model_from_environment() {
  const char* v = std::getenv("DEEPGRAM_MODEL");
  if (v && is_valid_utf8(v)) return v;
  return "nova-2";
}

Result<std::string> start_session(AppState& state, const SessionEngine& engine,
                                  const std::optional<std::string>& source,
                                  const std::optional<std::string>& deepgram_token) {
  auto slot = state.session.lock();
  if (slot.poisoned()) return err(std::string(kPoisonedLock));
  if (*slot) return err("Already listening.");

  const Settings settings = settings_snapshot(state.settings);
  const bool transcribed = deepgram_token && !deepgram_token->empty();
  std::string model = speech_model_from_environment();
  auto stop = make_flag();
  auto paused = make_flag();
  const std::uint64_t started_at = engine.unix_seconds();
  auto live = make_live_state(started_at, transcribed);

  // A session that could not be kept is refused before it starts, with the system's text.
  auto files = claim_session_files(live, started_at, transcribed, settings.keep_recordings, engine);
  if (!files) return std::move(files).take_error();
  std::shared_ptr<SessionCheckpoint> checkpoint = std::move(files->checkpoint);
  std::optional<WavWriter> writer = std::move(files->recording);
  // From here its files are in use: deleting all data leaves them, the program's end waits.
  SessionsInUse::Token in_use = state.sessions_in_use.hold(checkpoint->id(), checkpoint);
  const bool has_recording = writer.has_value();

  auto [chunk_tx, chunk_rx] = make_channel<AudioChunk>();
  std::optional<Sender<AudioChunk>> chunk_sender;
  if (transcribed)
    chunk_sender = std::move(chunk_tx);
  else
    chunk_tx.reset();

  auto [ready_tx, ready_rx] = make_channel<StartReport>();
  CaptureThreadArgs args{
      std::move(ready_tx),     settings.microphone,         std::move(writer), live, paused, stop,
      std::move(chunk_sender), watch_microphone(engine.app)};
  std::thread audio;
  try {
    audio = std::thread([host = engine.capture, a = std::move(args)]() mutable {
      set_thread_name("audio");
      run_guarded([&] { capture_thread(std::move(host), std::move(a)); });
    });
  } catch (const std::system_error&) {
    // No thread: the arguments died with the lambda, which closed the ready channel.
    checkpoint->remove();
    return err("Microphone did not start in time.");
  }

  // A report that arrives after the wait would leave a thread nobody stops: close the channel in
  // one step and, should a name have slipped in, stop that thread at once.
  auto report = ready_rx.recv_until(std::chrono::steady_clock::now() + engine.microphone_wait);
  if (!report) {
    if (auto late = ready_rx.close_and_take(); late && late->ok()) stop->store(true);
  }
  ready_rx.close_and_take();
  if (!report || !report->ok()) {
    audio.detach();
    checkpoint->remove();
    return err(report ? report->error() : std::string("Microphone did not start in time."));
  }
  const std::string device = report->value();
  checkpoint->run();

  std::optional<TaskHandle<void>> transcription;
  if (transcribed) {
    deepgram::TranscriptionInputs in{
        *deepgram_token, std::move(model), settings.language, std::move(chunk_rx), live,
        engine.app};
    transcription =
        engine.runtime->spawn(supervise_transcription(std::move(in), engine.transcription));
  }
  engine.runtime->spawn(
      metrics_loop(engine.app, nudge_config(settings), stop, live, engine.metrics_period));

  const bool practice = source && *source == "practice";
  if (practice) {
    if (auto overlay = engine.app->window("overlay")) (void)overlay->hide();
  }
  engine.app->emit("lirra://session", practice ? "true" : "false");

  std::string reply = start_reply_json(device, transcribed);
  *slot = RunningSession{device,     std::move(audio),         stop,          paused,
                         live,       std::move(transcription), has_recording, practice,
                         checkpoint, std::move(in_use)};
  return reply;
}

asio::awaitable<Result<std::string>> stop_session(AppState& state, const SessionEngine& engine) {
  std::optional<RunningSession> session;
  {
    auto slot = state.session.lock();
    if (slot.poisoned()) co_return err(std::string(kPoisonedLock));
    session = std::exchange(*slot, std::nullopt);
  }
  if (!session) co_return err("Not listening.");

  session->stop_flag->store(true);
  auto joined = engine.runtime->spawn_blocking([t = std::move(session->audio_thread)]() mutable {
    if (t.joinable()) t.join();
  });
  // The join has no time limit; the audio thread sees the flag within 50 ms.
  while (!co_await joined.async_wait_for(std::chrono::hours(1))) {
  }
  if (session->transcription_task) {
    (void)co_await session->transcription_task->async_wait_for(engine.transcription_wait);
  }
  if (session->is_practice) {
    if (auto overlay = engine.app->window("overlay")) (void)overlay->show();
  }

  Record record;
  {
    auto live = session->live->lock();
    if (live.poisoned()) co_return err(std::string(kPoisonedLock));
    record = build_record(session->checkpoint->id(), *live, false);
  }
  record.has_audio =
      session->has_recording && recording_holds_audio(record.id, *session->checkpoint);
  // The last checkpoint holds all of it: a crash during the save still leaves the whole session.
  session->checkpoint->end_periodic();
  (void)session->checkpoint->write();
  if (auto saved = save_record(record); !saved) {
    tell_user(*engine.app, save_failed_notice(saved.error()));
    state.saves_pending.add(std::move(record), session->checkpoint, engine.app);
    co_return std::move(saved).take_error();
  }
  session->checkpoint->remove();
  engine.app->emit(kSessionsChanged, "null");
  co_return stop_reply_json(record.id, record.summary);
}

}  // namespace lirra
