/*
 * Builds the notice texts, each wrapping the system's text in a sentence that says what is kept
 * and what goes on, and sends one as a JSON string on the error event through tell_user.
 */
#include "lib/session_notices.h"

#include "insights/text_format.h"
#include "json/writer.h"
#include "live/audio_chunk.h"

namespace lirra {

std::string checkpoint_failed_notice(const std::string& text) {
  return "The session could not be written to disk: " + text +
         ". Listening goes on; it is saved when you stop.";
}

std::string save_failed_notice(const std::string& text) {
  return "The session could not be saved: " + text +
         ". It is kept, and saved as soon as that can be done.";
}

std::string recording_not_created_notice(const std::string& text) {
  return "The recording could not be started: " + text + ". The session goes on without it.";
}

std::string recording_stopped_notice(const std::string& text, std::uint32_t kept_samples) {
  // With no samples kept there is no point in time to name, so this case gets its own text.
  if (kept_samples == 0) return "The recording stopped: " + text + ". No audio could be kept.";
  // kChunkSamples * 10 samples make one second, the same rate the recovery uses. Example: a count
  // equal to twenty chunks gives 2 seconds before clock_label formats it.
  const double kept_secs = static_cast<double>(kept_samples) / (kChunkSamples * 10);
  return "The recording stopped at " + insights::clock_label(kept_secs) + ": " + text +
         ". The audio before it is kept; the session goes on.";
}

std::string microphone_lost_notice(const std::string& microphone, const std::string& text) {
  return "The microphone \"" + microphone + "\" was lost: " + text +
         ". The session goes on as soon as it is back.";
}

std::string microphone_back_notice(const std::string& microphone) {
  return "The microphone \"" + microphone + "\" is back.";
}

std::string transcript_back_notice() {
  return "The transcript is back.";
}

void tell_user(AppHandle& app, std::string_view notice) {
  std::string payload;
  // The writer fills payload with the notice as one JSON string value; nothing else goes into the
  // event.
  json::Writer(payload).string(notice);
  app.emit(kErrorEvent, std::move(payload));
}

}  // namespace lirra
