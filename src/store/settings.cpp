/*
 * Reads and writes the user's Settings as JSON, and holds the load and save steps. read_settings
 * fills a fresh Settings and skips unknown keys. write_settings emits every field in a fixed
 * order, compact or indented. save_settings checks the language, writes the file, applies the
 * settings and then replaces the shared copy under its Mutex. load_settings and settings_snapshot
 * return defaults instead of failing.
 */
#include "store/settings.h"

#include "platform/data_folder.h"
#include "runtime/os_error.h"
#include "store/apply_settings.h"
#include "store/files.h"
#include "store/paths.h"

namespace lirra {

using json::Fields;
using json::Reader;
using json::Writer;

bool read_settings(Reader& r, Settings& out) {
  Fields f{
      "microphone", "nudge_pace", "nudge_fillers",   "nudge_monotone", "nudge_talking_too_long",
      "frequency",  "language",   "keep_recordings", "retention_days", "hide_on_share"};
  // Resetting first means any key missing from the text keeps its default instead of whatever out
  // held before.
  out = Settings{};
  return r.read_struct(
      "struct Settings",
      [&](std::string_view key) {
        // Each case number is the key's position in f, so a new field needs its name appended to f
        // and a case with the same index.
        switch (const int i = f.find(key)) {
          case 0:
            // microphone, and retention_days below, accept null as well as a value, which leaves
            // the optional empty.
            return f.take(r, i) && r.read_optional(out.microphone, [&](std::string& v) {
              return r.read_string(v);
            });
          case 1:
            return f.take(r, i) && r.read_bool(out.nudge_pace);
          case 2:
            return f.take(r, i) && r.read_bool(out.nudge_fillers);
          case 3:
            return f.take(r, i) && r.read_bool(out.nudge_monotone);
          case 4:
            return f.take(r, i) && r.read_bool(out.nudge_talking_too_long);
          case 5:
            return f.take(r, i) && r.read_string(out.frequency);
          case 6:
            return f.take(r, i) && r.read_string(out.language);
          case 7:
            return f.take(r, i) && r.read_bool(out.keep_recordings);
          case 8:
            return f.take(r, i) && r.read_optional(out.retention_days,
                                                   [&](std::uint32_t& v) { return r.read_u32(v); });
          case 9:
            return f.take(r, i) && r.read_bool(out.hide_on_share);
          default:
            // Unknown members are skipped, so extra keys in the file do not make it invalid.
            return r.skip_member();
        }
      },
      [] { return true; });
}

Result<Settings> parse_settings(std::string_view text) {
  return json::parse_with<Settings>(text, read_settings);
}

void write_settings(Writer& w, const Settings& s) {
  // Empty optionals are written as null, which read_settings reads back as empty, so write and
  // read round-trip.
  w.begin_object()
      .key("microphone")
      .string_or_null(s.microphone)
      .key("nudge_pace")
      .boolean(s.nudge_pace)
      .key("nudge_fillers")
      .boolean(s.nudge_fillers)
      .key("nudge_monotone")
      .boolean(s.nudge_monotone)
      .key("nudge_talking_too_long")
      .boolean(s.nudge_talking_too_long)
      .key("frequency")
      .string(s.frequency)
      .key("language")
      .string(s.language)
      .key("keep_recordings")
      .boolean(s.keep_recordings)
      .key("retention_days")
      .u64_or_null(s.retention_days)
      .key("hide_on_share")
      .boolean(s.hide_on_share)
      .end_object();
}

std::string settings_json_compact(const Settings& s) {
  std::string out;
  Writer w(out);
  write_settings(w, s);
  return out;
}

std::string settings_file_text(const Settings& s) {
  std::string out;
  // The reserve only presizes the buffer; longer output still grows it as needed.
  out.reserve(128);
  Writer w(out, Writer::Style::Indented);
  write_settings(w, s);
  return out;
}

Settings load_settings() {
  auto path = settings_path();
  // Every failure here, from path, read or parse, gives the defaults; nothing is written back.
  if (!path) return Settings{};
  auto bytes = read_whole_file(*path);
  if (!bytes) return Settings{};
  auto settings = parse_settings(*bytes);
  return settings ? std::move(settings).value() : Settings{};
}

Settings settings_snapshot(Mutex<Settings>& stored) {
  auto guard = stored.lock();
  // A poisoned lock yields defaults rather than an error, so callers always get some settings.
  if (guard.poisoned()) return Settings{};
  return *guard;
}

Result<void> save_settings(Mutex<Settings>& stored, AppHandle* app, const Settings& settings) {
  const std::string_view lang = settings.language;
  // Only these four language tags pass. The check comes before anything is written, so a rejected
  // language leaves the file, the applied state and the stored copy as they were.
  if (lang != "en-US" && lang != "en-GB" && lang != "es" && lang != "fr")
    return err("Unsupported language.");
  auto path = settings_path();
  if (!path) return std::move(path).take_error();
  // The parent folders are created first so that replace_file has a directory to write into.
  if (auto ec = platform::create_private_folders(path->parent_path())) return os_error(ec);
  // A failed write returns before apply_settings and before the stored copy changes.
  if (auto written = replace_file(*path, settings_file_text(settings)); !written) return written;
  apply_settings(app, settings);
  auto guard = stored.lock();
  // By this point the file is already written and the settings already applied, even when this
  // error is returned.
  if (guard.poisoned()) return err(std::string(kPoisonedLock));
  *guard = settings;
  return ok();
}

}  // namespace lirra
