/*
 * Turns a stopped session's LiveState into its saved Record and writes the JSON replies of start
 * and stop. build_record joins the summary and the timeline with the words and the transcription
 * and audio flags; the crash recovery calls it as well, through record_from_checkpoint.
 */
#include "lib/session_record.h"

#include <algorithm>
#include <cmath>

#include "dsp/window_stats.h"
#include "json/writer.h"

namespace lirra {
namespace {

constexpr std::size_t kFramesPerPoint = 3;
// The pitch spread is set only when at least this many frames carry a pitch; with fewer it stays
// unset.
constexpr std::size_t kMinSpreadValues = 150;

}  // namespace

std::vector<TimelinePoint> build_timeline(const std::vector<FramePoint>& frames) {
  std::vector<TimelinePoint> out;
  // Rounds up, so a short last group still gives a point. Example: 7 frames give groups of 3, 3
  // and 1, so 3 points.
  out.reserve((frames.size() + kFramesPerPoint - 1) / kFramesPerPoint);
  for (std::size_t i = 0; i < frames.size(); i += kFramesPerPoint) {
    const std::size_t end = std::min(i + kFramesPerPoint, frames.size());
    TimelinePoint p;
    // A point takes the time of its group's first frame, rounded to hundredths.
    p.t = std::round(frames[i].t * 100) / 100;
    float sum = 0;
    // A group holds at most kFramesPerPoint frames, so this fixed array always has room.
    float pitches[kFramesPerPoint];
    std::size_t voiced = 0;
    for (std::size_t k = i; k < end; ++k) {
      sum += frames[k].db;
      // A point counts as speech when any of its frames does.
      p.speech = p.speech || frames[k].speech;
      if (frames[k].pitch) pitches[voiced++] = *frames[k].pitch;
    }
    // Mean loudness rounded to a whole number. Example: -20, -21 and -23 give -21.33, so -21.
    p.db = std::round(sum / static_cast<float>(end - i));
    // The median is taken over the voiced frames only; a group with no pitch at all leaves the
    // point's pitch unset.
    if (voiced > 0) p.pitch = std::round(median(std::span<const float>(pitches, voiced)));
    out.push_back(p);
  }
  return out;
}

Summary build_summary(const LiveState& live) {
  Summary s;
  s.started_at = live.started_at;
  s.duration_secs = live.elapsed;
  s.talk_secs = live.talk_secs;
  // Each word adds to exactly one count, fillers or words.
  for (const Word& w : live.words) (w.filler ? s.fillers : s.words) += 1;
  const double talk_minutes = live.talk_secs / 60;
  // Zero talk time gives a rate of 0 rather than a division by zero.
  s.fillers_per_min = talk_minutes > 0 ? static_cast<double>(s.fillers) / talk_minutes : 0;
  // The rate spans the whole session from 0 to elapsed, not only the talk time.
  s.avg_wpm = words_per_minute(live.words, 0, live.elapsed);
  std::vector<float> semitones;
  for (const FramePoint& f : live.frames)
    if (f.pitch) semitones.push_back(semitones_of_pitch(*f.pitch));
  if (semitones.size() >= kMinSpreadValues) s.pitch_spread = robust_spread(semitones);
  return s;
}

Record build_record(std::string_view id, const LiveState& live, bool has_recording) {
  Record r;
  r.id = std::string(id);
  r.transcribed = live.transcribing;
  r.has_audio = has_recording;
  r.summary = build_summary(live);
  r.words = live.words;
  r.timeline = build_timeline(live.frames);
  return r;
}

std::string start_reply_json(std::string_view device, bool transcribing) {
  std::string out;
  json::Writer w(out);
  w.begin_object()
      .key("device")
      .string(device)
      .key("transcribing")
      .boolean(transcribing)
      .end_object();
  return out;
}

std::string stop_reply_json(std::string_view id, const Summary& summary) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("id").string(id).key("summary");
  write_summary(w, summary);
  w.end_object();
  return out;
}

}  // namespace lirra
