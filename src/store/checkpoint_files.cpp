/*
 * Keeps a running session's checkpoint files, and finds, reads and removes those a crash left.
 * create opens the journal exclusively under a non-blocking flock and commits an empty head. Each
 * write appends one block at journal_end_, syncs it, advances the counters and replaces the head.
 * renew_if_removed starts both files again once the journal has no link left. open_leftover takes
 * the same lock before reading, so a live writer's files are passed over.
 */
#include "store/checkpoint_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runtime/os_error.h"
#include "store/files.h"
#include "store/paths.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeadSuffix = ".live";
constexpr std::string_view kJournalSuffix = ".journal";

// Plain concatenation with no checks of its own: dir "/d/sessions", id "17" and ".live" give
// "/d/sessions/17.live", so callers validate the id first.
fs::path file_of(const fs::path& dir, std::string_view id, std::string_view suffix) {
  return dir / (std::string(id) + std::string(suffix));
}

// A new journal, created exclusively (never an existing file, nor through a link) and locked.
Result<Fd> open_journal(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return os_error();
  // With LOCK_NB the call fails at once, instead of waiting, when another descriptor holds the
  // lock.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return os_error();
  return fd;
}

bool is_regular(const fs::path& p) {
  struct stat st {};
  // lstat is used, so a link never counts as regular.
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void unlink_if_regular(const fs::path& p) {
  if (is_regular(p)) ::unlink(p.c_str());
}

}  // namespace

CheckpointWriter::CheckpointWriter(fs::path dir, std::string id, std::uint64_t started_at,
                                   Fd journal, bool transcribed)
    : dir_(std::move(dir)), id_(std::move(id)), started_at_(started_at), transcribed_(transcribed) {
  journal_.emplace(journal.release());
}

fs::path CheckpointWriter::head_path() const {
  return file_of(dir_, id_, kHeadSuffix);
}

fs::path CheckpointWriter::journal_path() const {
  return file_of(dir_, id_, kJournalSuffix);
}

Result<CheckpointWriter> CheckpointWriter::create(std::string_view id, std::uint64_t started_at,
                                                  bool transcribed) {
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  if (!is_valid_session_id(id)) return err("Invalid session id.");
  auto journal = open_journal(file_of(*dir, id, kJournalSuffix));
  if (!journal) return std::move(journal).take_error();
  CheckpointWriter w(*dir, std::string(id), started_at, std::move(*journal), transcribed);
  // The first head also makes the journal's name durable: the folder is flushed after its rename.
  if (auto written = w.write_head({}); !written) {
    // Both files go, so a failed start leaves no journal whose name a later create would find
    // taken.
    w.remove();
    return std::move(written).take_error();
  }
  return w;
}

Result<void> CheckpointWriter::write_head(const Update& u) {
  CheckpointHead h;
  h.started_at = started_at_;
  h.transcribed = transcribed_;
  h.has_recording = u.has_recording;
  h.blocks = blocks_;
  h.journal_bytes = journal_end_;
  h.recording_samples = u.recording_samples;
  h.elapsed = u.elapsed;
  h.talk_secs = u.talk_secs;
  return replace_file(head_path(), encode_checkpoint_head(h));
}

Result<void> CheckpointWriter::write(const Update& u) {
  block_.clear();
  encode_checkpoint_block(block_, blocks_, transcribed_, u.elapsed, u.talk_secs, u.frames, u.words);
  // A block cut short by a failure is overwritten by the next attempt, which carries more.
  if (!pwrite_all(journal_->get(), block_, static_cast<off_t>(journal_end_)) ||
      ::fdatasync(journal_->get()) != 0)
    return os_error();
  // The counters move only after the block is on disk, so after a failure frames_written() and
  // words_written() still point before this news and the next write resends it.
  journal_end_ += block_.size();
  blocks_ += 1;
  frames_ += u.frames.size();
  words_ += u.words.size();
  // The head is replaced only after fdatasync, so it never commits journal bytes that are not yet
  // durable.
  return write_head(u);
}

Result<bool> CheckpointWriter::renew_if_removed() {
  struct stat st {};
  // A journal still linked somewhere has st_nlink above 0; a failed fstat is taken as removed too.
  if (::fstat(journal_->get(), &st) == 0 && st.st_nlink > 0) return false;
  auto dir = sessions_dir();
  if (!dir) return std::move(dir).take_error();
  auto journal = open_journal(file_of(*dir, id_, kJournalSuffix));
  if (!journal) return std::move(journal).take_error();
  journal_.emplace(journal->release());
  // sessions_dir may have recreated a deleted folder.
  dir_ = *dir;
  journal_end_ = blocks_ = frames_ = words_ = 0;
  if (auto written = write_head({}); !written) return std::move(written).take_error();
  return true;
}

bool CheckpointWriter::exists() const {
  struct stat st {};
  return ::stat(head_path().c_str(), &st) == 0;
}

void CheckpointWriter::remove() {
  ::unlink(head_path().c_str());
  ::unlink(journal_path().c_str());
}

std::vector<std::string> leftover_checkpoints(const fs::path& dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string ext = p.extension().string();
    if (ext != kHeadSuffix && ext != kJournalSuffix) continue;
    std::error_code type_ec;
    // is_regular_file follows links, so the is_symlink test is what leaves out a link to a regular
    // file.
    if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
    const std::string id = p.stem().string();
    if (!is_valid_session_id(id)) continue;
    bool seen = false;
    // An id whose head and journal both remain is listed only once.
    for (const std::string& known : ids) seen = seen || known == id;
    if (!seen) ids.push_back(id);
  }
  return ids;
}

std::optional<Leftover> open_leftover(const fs::path& dir, std::string_view id) {
  Leftover out;
  std::string journal;
  const fs::path journal_file = file_of(dir, id, kJournalSuffix);
  Fd fd(::open(journal_file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0) {
    // A lock held by another process means its writer still runs, so no leftover is returned.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // Read through the path, as every whole file is: a folder or a device in its place reads as
    // nothing.
    journal = read_whole_file(journal_file, kReadLimit, nullptr, Links::Refuse).value_or("");
    out.lock.emplace(std::move(fd));
  }
  const auto head =
      read_whole_file(file_of(dir, id, kHeadSuffix), kCheckpointHeadBytes, nullptr, Links::Refuse);
  out.checkpoint =
      read_checkpoint(head ? std::optional<std::string_view>(*head) : std::nullopt, journal);
  return out;
}

void remove_leftover(const fs::path& dir, std::string_view id) {
  for (std::string_view suffix : {kHeadSuffix, kJournalSuffix}) {
    const fs::path p = file_of(dir, id, suffix);
    unlink_if_regular(p);
    unlink_if_regular(p.string() + ".tmp");
  }
  // This is also the temporary that replace_file leaves beside the record "{id}.json" when a crash
  // cut the replacement short.
  unlink_if_regular(file_of(dir, id, ".json").string() + ".tmp");
}

}  // namespace lirra
