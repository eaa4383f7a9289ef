// The checkpoint of a running session on disk, in the sessions folder beside its recording:
// "{id}.journal" (append-only blocks) and "{id}.live" (the head, replaced whole). Neither name ends
// in ".json" or ".wav", so neither the history nor retention ever takes one for a record or a
// recording. CheckpointWriter keeps them while the session runs; the leftover functions read what a
// crash left, for the recovery at the next start.
//
// Every write is crash-safe: the block is appended and flushed to the disk, then the head is
// written to a new file, flushed, renamed over the old one and the folder flushed. A crash or a
// power loss at any moment leaves the previous checkpoint whole. The journal is locked (flock)
// while its writer lives, so that another instance's recovery leaves a running session alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fd.h"
#include "runtime/result.h"
#include "store/checkpoint.h"

namespace lirra {

class CheckpointWriter {
 public:
  // Starts the checkpoint of a new session: both files made and an empty checkpoint committed. The
  // journal is created exclusively, so that no file of another session is ever emptied: a name
  // that is taken fails with the text of EEXIST. Fails with the system's text when the session
  // could not be kept at all (the folder read-only, full, not a folder).
  static Result<CheckpointWriter> create(std::string_view id, std::uint64_t started_at,
                                         bool transcribed);

  CheckpointWriter(CheckpointWriter&&) noexcept = default;
  CheckpointWriter& operator=(CheckpointWriter&&) = delete;

  struct Update {
    double elapsed = 0;
    double talk_secs = 0;
    bool has_recording = false;
    std::uint64_t recording_samples = 0;
    std::span<const CheckpointFrame> frames;  // the frames after frames_written()
    std::span<const Word> words;              // the words after words_written()
  };
  // Appends the news as one block, then replaces the head. On failure the previous checkpoint stays
  // whole and the next write carries the same news again.
  Result<void> write(const Update& update);

  const std::string& id() const { return id_; }
  std::uint64_t frames_written() const { return frames_; }
  std::uint64_t words_written() const { return words_; }

  // When the journal was removed behind the writer's back (all data deleted while the session
  // runs), starts both files again, empty: frames_written() and words_written() are 0 again.
  // Answers whether it was gone, or why it could not be made again.
  Result<bool> renew_if_removed();

  // Whether the head is still in the folder (gone: the user removed the session's data).
  bool exists() const;

  // Removes both files: the session has its record.
  void remove();

 private:
  CheckpointWriter(std::filesystem::path dir, std::string id, std::uint64_t started_at, Fd journal,
                   bool transcribed);
  std::filesystem::path head_path() const;
  std::filesystem::path journal_path() const;
  Result<void> write_head(const Update& update);

  std::filesystem::path dir_;
  std::string id_;
  std::optional<Fd> journal_;  // always present; optional only to be replaced
  std::uint64_t started_at_;
  bool transcribed_;
  std::uint64_t journal_end_ = 0;
  std::uint64_t blocks_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t words_ = 0;
  std::string block_;  // reused between writes
};

// The identifiers of the sessions folder's leftover checkpoints (a regular file "{id}.live" or
// "{id}.journal"; a folder or a link of such a name is no leftover), in the folder's order.
std::vector<std::string> leftover_checkpoints(const std::filesystem::path& dir);

// A leftover read whole, its journal locked until the value goes.
struct Leftover {
  Checkpoint checkpoint;
  std::optional<Fd> lock;  // none when there is no journal
};

// None while another process still writes it (its journal is locked). Links are not followed: a
// link in the place of either file reads as nothing.
std::optional<Leftover> open_leftover(const std::filesystem::path& dir, std::string_view id);

// Removes a leftover's files: head, journal and their temporaries, and the record's temporary;
// only regular files, so that a folder or a link of such a name stays as it is.
void remove_leftover(const std::filesystem::path& dir, std::string_view id);

}  // namespace lirra
