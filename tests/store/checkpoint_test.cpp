// The live checkpoint: its blocks and head read back as written; a journal cut short or damaged at
// any byte keeps exactly the whole blocks before the damage; the writer's files, their lock, a
// folder that cannot take them and a disk that refuses writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "store/checkpoint.h"
#include "store/checkpoint_files.h"
#include "store/files.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

namespace fs = std::filesystem;

std::vector<CheckpointFrame> frames_from(std::size_t first, std::size_t n) {
  std::vector<CheckpointFrame> out;
  for (std::size_t i = first; i < first + n; ++i) {
    CheckpointFrame f;
    f.t = static_cast<double>(i) * 0.032;
    f.db = -40.5f - static_cast<float>(i % 7);
    f.speech = i % 3 != 0;
    if (i % 2 == 0) f.pitch = 180.25f + static_cast<float>(i);
    out.push_back(f);
  }
  return out;
}

std::vector<Word> words_from(std::size_t first, std::size_t n) {
  std::vector<Word> out;
  for (std::size_t i = first; i < first + n; ++i)
    out.push_back({"w" + std::to_string(i), "W\"é\t" + std::to_string(i) + ",",
                   static_cast<double>(i) / 3, static_cast<double>(i) / 3 + 0.25, i % 4 == 0});
  return out;
}

// Three blocks of 4, 0 and 5 frames and 2, 3 and 0 words; `ends` gets each block's end offset.
std::string three_blocks(std::vector<std::size_t>* ends = nullptr) {
  std::string j;
  const std::size_t frames[] = {4, 0, 5};
  const std::size_t words[] = {2, 3, 0};
  std::size_t f = 0, w = 0;
  for (std::uint64_t b = 0; b < 3; ++b) {
    encode_checkpoint_block(j, b, true, 1.0 + static_cast<double>(b), 0.5 * static_cast<double>(b),
                            frames_from(f, frames[b]), words_from(w, words[b]));
    f += frames[b];
    w += words[b];
    if (ends) ends->push_back(j.size());
  }
  return j;
}

// What a reader must keep of the first `blocks` whole blocks of three_blocks().
void expect_blocks(const Checkpoint& c, std::size_t blocks) {
  const std::size_t frames[] = {0, 4, 4, 9};
  const std::size_t words[] = {0, 2, 5, 5};
  EXPECT_EQ(c.blocks, blocks);
  EXPECT_EQ(c.frames, frames_from(0, frames[blocks]));
  EXPECT_EQ(c.words, words_from(0, words[blocks]));
  EXPECT_EQ(c.elapsed, blocks == 0 ? 0.0 : static_cast<double>(blocks));
}

TEST(CheckpointFormat, ReadsBackWhatWasWritten) {
  const std::string j = three_blocks();
  CheckpointHead head;
  head.started_at = 1700000000;
  head.transcribed = true;
  head.has_recording = true;
  head.blocks = 3;
  head.journal_bytes = j.size();
  head.recording_samples = 48000;
  head.elapsed = 3.0;
  head.talk_secs = 1.0;
  const std::string h = encode_checkpoint_head(head);
  ASSERT_EQ(h.size(), kCheckpointHeadBytes);
  EXPECT_EQ(decode_checkpoint_head(h), head);

  const Checkpoint c = read_checkpoint(h, j);
  EXPECT_EQ(c.head, head);
  expect_blocks(c, 3);
  EXPECT_EQ(c.talk_secs, 1.0);
  EXPECT_TRUE(c.transcribed);
  EXPECT_FALSE(c.damaged);
  EXPECT_EQ(c.journal_bytes, j.size());
  EXPECT_EQ(c.frames[1].pitch, std::nullopt) << "an unvoiced frame stays without pitch";
}

TEST(CheckpointFormat, ATruncatedJournalKeepsItsWholeBlocks) {
  std::vector<std::size_t> ends;
  const std::string j = three_blocks(&ends);
  for (std::size_t cut = 0; cut <= j.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Checkpoint c = read_checkpoint(std::nullopt, std::string_view(j).substr(0, cut));
    std::size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    expect_blocks(c, whole);
    EXPECT_EQ(c.damaged, whole == 0 ? cut > 0 : ends[whole - 1] < cut);
  }
}

TEST(CheckpointFormat, AGarbledJournalKeepsTheBlocksBeforeTheDamage) {
  std::vector<std::size_t> ends;
  const std::string j = three_blocks(&ends);
  for (std::size_t at = 0; at < j.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xff}) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " ^ " << int(flip));
      std::string bad = j;
      bad[at] = static_cast<char>(static_cast<unsigned char>(bad[at]) ^ flip);
      std::size_t before = 0;
      while (ends[before] <= at) ++before;
      const Checkpoint c = read_checkpoint(std::nullopt, bad);
      expect_blocks(c, before);
      EXPECT_TRUE(c.damaged);
    }
  }
}

TEST(CheckpointFormat, HeadAndBlocksStandInForEachOther) {
  const std::string j = three_blocks();
  CheckpointHead head;
  head.transcribed = false;
  head.elapsed = 9.0;
  head.talk_secs = 4.0;
  const std::string h = encode_checkpoint_head(head);
  struct Case {
    const char* what;
    std::optional<std::string> head;
    std::string journal;
    bool head_read, transcribed;
    double elapsed;
  };
  std::string garbled = h;
  garbled[20] ^= 1;
  const Case cases[] = {
      // The facts from the head, the clock from the newest block.
      {"both whole", h, j, true, false, 3.0},
      {"the head alone", h, "", true, false, 9.0},
      {"a garbled head", garbled, j, false, true, 3.0},
      {"a short head", h.substr(0, 67), j, false, true, 3.0},
      {"no head", std::nullopt, j, false, true, 3.0},
      {"nothing", std::nullopt, "", false, false, 0.0},
      // A whole block out of its place is an earlier write's leftover, not this checkpoint's.
      {"a block twice", std::nullopt, j + j, false, true, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Checkpoint cp = read_checkpoint(c.head, c.journal);
    EXPECT_EQ(cp.head.has_value(), c.head_read);
    EXPECT_EQ(cp.transcribed, c.transcribed);
    EXPECT_EQ(cp.elapsed, c.elapsed);
    EXPECT_EQ(cp.blocks, c.journal.empty() ? 0u : 3u);
  }
}

class CheckpointFiles : public testing::TempDataHome {
 protected:
  static CheckpointWriter::Update update(double elapsed, std::span<const CheckpointFrame> frames,
                                         std::span<const Word> words) {
    CheckpointWriter::Update u;
    u.elapsed = elapsed;
    u.talk_secs = elapsed / 2;
    u.has_recording = true;
    u.recording_samples = 1600;
    u.frames = frames;
    u.words = words;
    return u;
  }
  Checkpoint read_back(const std::string& id) {
    auto left = open_leftover(sessions(), id);
    EXPECT_TRUE(left.has_value());
    return left ? std::move(left->checkpoint) : Checkpoint{};
  }
};

TEST_F(CheckpointFiles, WritesAppendAndTheLeftoverReadsWhole) {
  // The second its start was in was taken: the identifier is a later one.
  auto w = CheckpointWriter::create("1700000000", 1699999998, true);
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(fs::exists(sessions() / "1700000000.live"));
  EXPECT_TRUE(fs::exists(sessions() / "1700000000.journal"));
  const auto frames = frames_from(0, 10);
  const auto words = words_from(0, 4);
  ASSERT_TRUE(w->write(update(1.0, std::span(frames).first(6), std::span(words).first(1))).ok());
  ASSERT_TRUE(w->write(update(2.0, std::span(frames).subspan(6), std::span(words).subspan(1))));
  EXPECT_EQ(w->frames_written(), 10u);
  EXPECT_EQ(w->words_written(), 4u);

  EXPECT_FALSE(open_leftover(sessions(), "1700000000")) << "locked while its writer lives";
  const auto journal = read_whole_file(sessions() / "1700000000.journal");
  EXPECT_EQ(CheckpointWriter::create("1700000000", 1700000000, false).error(),
            "File exists (os error 17)");
  EXPECT_EQ(read_whole_file(sessions() / "1700000000.journal"), journal) << "not emptied";
  auto other = CheckpointWriter::create("1700000001", 1700000001, false);
  ASSERT_TRUE(other.ok());
  // Entries named like leftovers that are none: a record, a bad identifier, a folder, links.
  std::ofstream(sessions() / "1700000002.json") << "{}";
  std::ofstream(sessions() / "x.live") << "";
  fs::create_directory(sessions() / "1700000003.live");
  fs::create_symlink(sessions() / "1700000001.journal", sessions() / "1700000004.journal");
  fs::create_symlink("/nowhere", sessions() / "1700000005.live");
  EXPECT_EQ(leftover_checkpoints(sessions()),
            (std::vector<std::string>{"1700000000", "1700000001"}));

  // The process ends: the writer and its lock go, the files stay.
  { auto gone = std::move(*w); }
  const Checkpoint c = read_back("1700000000");
  ASSERT_TRUE(c.head.has_value());
  EXPECT_EQ(c.head->started_at, 1699999998u);
  EXPECT_EQ(c.head->recording_samples, 1600u);
  EXPECT_EQ(c.frames, frames);
  EXPECT_EQ(c.words, words);
  EXPECT_EQ(c.elapsed, 2.0);
  EXPECT_FALSE(c.damaged);
  EXPECT_EQ(fs::status(sessions() / "1700000000.journal").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  std::ofstream(sessions() / "1700000000.json.tmp") << "{\"ver";
  remove_leftover(sessions(), "1700000000");
  for (const char* name : {"1700000000.live", "1700000000.journal", "1700000000.json.tmp"})
    EXPECT_FALSE(fs::exists(sessions() / name)) << name;
  // Only files go: a folder or a link of a leftover's name stays as it is.
  remove_leftover(sessions(), "1700000003");
  remove_leftover(sessions(), "1700000005");
  EXPECT_TRUE(fs::is_directory(sessions() / "1700000003.live"));
  EXPECT_TRUE(fs::is_symlink(sessions() / "1700000005.live"));
}

TEST_F(CheckpointFiles, ASessionThatCannotBeKeptIsRefusedWithTheSystemsText) {
  fs::create_directories(app_folder());
  std::ofstream(sessions()) << "a file where the folder goes";
  EXPECT_EQ(CheckpointWriter::create("1", 1, false).error(), "Not a directory (os error 20)");
  fs::remove(sessions());
  EXPECT_EQ(CheckpointWriter::create("2a", 2, false).error(), "Invalid session id.");
  // Whatever has the journal's name, the name is taken: a folder, or a link, which is not
  // followed.
  fs::create_directories(sessions() / "2.journal");
  EXPECT_EQ(CheckpointWriter::create("2", 2, false).error(), "File exists (os error 17)");
  std::ofstream(root_ / "outside") << "kept";
  fs::create_symlink(root_ / "outside", sessions() / "3.journal");
  EXPECT_EQ(CheckpointWriter::create("3", 3, false).error(), "File exists (os error 17)");
  EXPECT_EQ(read_whole_file(root_ / "outside"), "kept");
}

TEST_F(CheckpointFiles, RemovedFilesAreStartedAgain) {
  auto w = CheckpointWriter::create("7", 7, false);
  ASSERT_TRUE(w.ok());
  const auto frames = frames_from(0, 3);
  ASSERT_TRUE(w->write(update(1.0, frames, {})).ok());
  ASSERT_EQ(w->renew_if_removed().value(), false);
  fs::remove_all(app_folder());  // all data deleted while the session runs
  EXPECT_FALSE(w->exists());
  ASSERT_EQ(w->renew_if_removed().value(), true);
  EXPECT_EQ(w->frames_written(), 0u);
  ASSERT_TRUE(w->write(update(1.5, frames, {})).ok());
  { auto gone = std::move(*w); }
  EXPECT_EQ(read_back("7").frames, frames);
}

// A disk that refuses writes past a size: the write that meets it fails with the system's text,
// the checkpoint before it stays whole, and once writes pass again the next one carries the news.
TEST_F(CheckpointFiles, ADiskThatRefusesWritesLeavesThePreviousCheckpointWhole) {
  auto w = CheckpointWriter::create("9", 9, true);
  ASSERT_TRUE(w.ok());
  const auto frames = frames_from(0, 600);
  ASSERT_TRUE(w->write(update(1.0, std::span(frames).first(100), {})).ok());
  const auto before = read_whole_file(sessions() / "9.journal")->size();

  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit lim{before + 1000, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &lim);
  auto refused = w->write(update(2.0, std::span(frames).subspan(100, 400), {}));
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "File too large (os error 27)");
  EXPECT_EQ(w->frames_written(), 100u);

  auto bytes = read_whole_file(sessions() / "9.journal");
  EXPECT_EQ(bytes->size(), before + 1000) << "a block cut short at the limit";
  const Checkpoint cut = read_checkpoint(read_whole_file(sessions() / "9.live"), *bytes);
  EXPECT_EQ(cut.frames, frames_from(0, 100));
  EXPECT_TRUE(cut.damaged);

  ASSERT_TRUE(w->write(update(3.0, std::span(frames).subspan(100), {})).ok());
  { auto gone = std::move(*w); }
  const Checkpoint c = read_back("9");
  EXPECT_EQ(c.frames, frames);
  EXPECT_EQ(c.blocks, 2u);
  EXPECT_EQ(c.elapsed, 3.0);
}

}  // namespace
}  // namespace lirra
