#include "audio/wav_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace lirra {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
  return v;
}

AudioChunk ramp_chunk(int seed) {
  AudioChunk c;
  for (std::size_t i = 0; i < kChunkSamples; ++i)
    c.samples[i] = static_cast<std::int16_t>(seed * 1000 + static_cast<int>(i) * 37 - 30000);
  return c;
}

class WavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lirra-wav-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WavWriterTest, FinishedFileHasTheCanonicalHeaderAndAllChunks) {
  struct Case {
    int chunks;
    std::uint32_t riff, data;
  };
  for (const Case c : {Case{10, 32036, 32000}, Case{0, 36, 0}, Case{3, 9636, 9600}}) {
    const fs::path path = dir_ / ("s" + std::to_string(c.chunks) + ".wav");
    {
      auto w = WavWriter::create(path);
      ASSERT_TRUE(w.ok()) << w.error();
      for (int i = 0; i < c.chunks; ++i) w->append(ramp_chunk(i));
      EXPECT_EQ(w->sample_count(), static_cast<std::uint32_t>(c.chunks) * 1600);
    }
    const std::string b = read_bytes(path);
    ASSERT_EQ(b.size(), 44 + c.data);
    const std::string header(
        "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0data", 40);
    EXPECT_EQ(b.substr(8, 32), header.substr(8, 32));
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), c.riff);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32_at(b, 40), c.data);
    for (int i = 0; i < c.chunks; ++i) {
      const AudioChunk expected = ramp_chunk(i);
      for (std::size_t k = 0; k < kChunkSamples; k += 199) {
        const std::size_t at = 44 + (static_cast<std::size_t>(i) * kChunkSamples + k) * 2;
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(b[at]) |
                                                 (static_cast<std::uint8_t>(b[at + 1]) << 8));
        ASSERT_EQ(v, expected.samples[k]) << "chunk " << i << " sample " << k;
      }
    }
  }
}

TEST_F(WavWriterTest, BytesReachTheFileInWholeBuffers) {
  const fs::path path = dir_ / "s.wav";
  auto w = WavWriter::create(path);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(fs::file_size(path), 0u);  // the header waits in the buffer
  w->append(ramp_chunk(0));
  w->append(ramp_chunk(1));
  EXPECT_EQ(fs::file_size(path), 0u);  // 44 + 6400 bytes still fit
  w->append(ramp_chunk(2));
  EXPECT_EQ(fs::file_size(path), kWavBufferBytes);
  EXPECT_EQ(u32_at(read_bytes(path), 40), 0u);  // sizes are written only at the end

  // The writer moves between owners; only the last one finishes the file.
  std::optional<WavWriter> moved(std::move(*w));
  w = Error{"moved"};
  EXPECT_EQ(fs::file_size(path), kWavBufferBytes);
  moved.reset();
  EXPECT_EQ(u32_at(read_bytes(path), 40), 3u * 3200);
}

TEST_F(WavWriterTest, CreateFailsWithTheSystemsText) {
  auto w = WavWriter::create(dir_ / "missing" / "s.wav");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "No such file or directory (os error 2)");
}

TEST_F(WavWriterTest, NewRecordingIsPrivate) {
  const mode_t saved_mask = umask(022);
  { auto w = WavWriter::create(dir_ / "new.wav"); }
  umask(saved_mask);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "new.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WavSizes, WrapAtTwoToTheThirtyTwo) {
  struct Case {
    std::uint32_t samples, riff, data;
  };
  const Case cases[] = {
      {0, 36, 0},
      {16000, 32036, 32000},
      {2147483629u, 4294967294u, 4294967258u},  // the last count whose RIFF size fits
      {2147483630u, 0u, 4294967260u},           // about 37 hours: 2 * n + 36 == 2^32
      {2147483648u, 36u, 0u},
  };
  for (const Case c : cases) {
    EXPECT_EQ(wav_sizes(c.samples).riff, c.riff) << c.samples;
    EXPECT_EQ(wav_sizes(c.samples).data, c.data) << c.samples;
  }
}

// A file-size limit (a disk that refuses writes: EFBIG past `limit` bytes) in a child process:
// `chunks` chunks appended, the limit lifted before the last `after_lift` of them, then the writer
// dropped. The child answers the samples counted, the failure handler's calls and its last text.
struct LimitedRun {
  std::uint32_t counted = 0;
  int failures = 0;
  std::uint32_t kept = 0;
  std::string text;
};
LimitedRun write_under_size_limit(const fs::path& path, rlim_t limit, int chunks,
                                  int after_lift = 0) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{limit, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    LimitedRun run;
    {
      auto w = WavWriter::create(path);
      if (!w.ok()) _exit(100);
      w->on_failure([&](const std::string& text, std::uint32_t kept) {
        ++run.failures;
        run.kept = kept;
        run.text = text;
      });
      for (int i = 0; i < chunks; ++i) {
        if (i == chunks - after_lift) {
          lim.rlim_cur = RLIM_INFINITY;
          setrlimit(RLIMIT_FSIZE, &lim);
        }
        w->append(ramp_chunk(i));
      }
      run.counted = w->sample_count();
    }
    const std::string line = std::to_string(run.counted) + " " + std::to_string(run.failures) +
                             " " + std::to_string(run.kept) + " " + run.text;
    (void)!write(out[1], line.data(), line.size());
    _exit(0);
  }
  close(out[1]);
  std::string line;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) line.append(buf, std::size_t(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  LimitedRun run;
  std::istringstream in(line);
  in >> run.counted >> run.failures >> run.kept;
  std::getline(in >> std::ws, run.text);
  return run;
}

// The samples of chunks [0, n) as the file holds them.
std::string chunk_bytes(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    for (std::int16_t v : ramp_chunk(i).samples) {
      out.push_back(static_cast<char>(static_cast<std::uint16_t>(v) & 0xff));
      out.push_back(static_cast<char>(static_cast<std::uint16_t>(v) >> 8));
    }
  return out;
}

TEST_F(WavWriterTest, AFailedWriteCutsTheRecordingToItsWholeChunksAndStopsIt) {
  struct Case {
    const char* what;
    rlim_t limit;
    int chunks, after_lift;
    int kept_chunks;
    int counted_chunks;  // before the writer is dropped
  };
  const Case cases[] = {
      // The flush at 16384 bytes gets 12000 out: 3 whole chunks; chunks appended once the limit
      // is gone are not written, so the recording is an exact prefix of the session.
      {"while appending", 12000, 9, 2, 3, 3},
      // Everything fits in the buffer's first flush; the last flush, at the end, fails at 9000.
      {"at the end", 9000, 3, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir_ / (std::string(c.what) + ".wav");
    const LimitedRun run = write_under_size_limit(path, c.limit, c.chunks, c.after_lift);
    EXPECT_EQ(run.failures, 1) << "told once";
    EXPECT_EQ(run.text, "File too large (os error 27)");
    EXPECT_EQ(run.kept, c.kept_chunks * 1600u);
    EXPECT_EQ(run.counted, c.counted_chunks * 1600u);
    const std::string b = read_bytes(path);
    ASSERT_EQ(b.size(), 44u + c.kept_chunks * 3200u);
    EXPECT_EQ(b.substr(0, 44), wav_header(c.kept_chunks * 1600u)) << "the header tells the truth";
    EXPECT_EQ(b.substr(44), chunk_bytes(c.kept_chunks));
  }
}

TEST_F(WavWriterTest, ARecordingThatKeptNothingIsRemoved) {
  // The header itself cannot be written out.
  const fs::path path = dir_ / "none.wav";
  const LimitedRun run = write_under_size_limit(path, 20, 3);
  EXPECT_EQ(run.failures, 1);
  EXPECT_EQ(run.kept, 0u);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(WavWriterTest, SyncMakesTheHeaderTrueToWhatIsOnDisk) {
  const fs::path path = dir_ / "sync.wav";
  auto w = WavWriter::create(path);
  ASSERT_TRUE(w.ok());
  const RecordingSync sync = w->sync_handle();
  for (int i = 0; i < 5; ++i) w->append(ramp_chunk(i));
  EXPECT_EQ(u32_at(read_bytes(path), 40), 0u) << "no size before the first sync";
  EXPECT_EQ(sync.sync(), 5u * 1600);
  EXPECT_EQ(read_bytes(path), wav_header(5 * 1600) + chunk_bytes(5));
  w->append(ramp_chunk(5));
  EXPECT_EQ(read_bytes(path).substr(0, 44), wav_header(5 * 1600)) << "true until the next sync";
  w = Error{"dropped"};
  EXPECT_EQ(read_bytes(path), wav_header(6 * 1600) + chunk_bytes(6));
  EXPECT_EQ(sync.sync(), 6u * 1600) << "after the end, the samples kept";
}

TEST_F(WavWriterTest, MendingALeftRecordingKeepsItsWholeChunks) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t samples;  // kept; 0: the file is removed
  };
  const std::string zero_sizes = [] {
    std::string h = wav_header(0);
    h.replace(4, 4, 4, '\0');
    return h;
  }();
  const Case cases[] = {
      {"empty", "", 0},
      {"header only", zero_sizes, 0},
      {"sizes 0, two and a half chunks", zero_sizes + chunk_bytes(3).substr(0, 8000), 3200},
      {"already whole", wav_header(1600) + chunk_bytes(1), 1600},
      {"sizes ahead of the samples", wav_header(9 * 1600) + chunk_bytes(2), 3200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir_ / "left.wav";
    std::ofstream(path, std::ios::binary) << c.bytes;
    // Written in the crashed session, days ago: the mending keeps that time.
    const auto written = fs::last_write_time(path) - std::chrono::days(40);
    fs::last_write_time(path, written);
    auto mended = mend_wav(path);
    ASSERT_TRUE(mended.ok()) << mended.error();
    EXPECT_EQ(*mended, c.samples);
    if (c.samples == 0) {
      EXPECT_FALSE(fs::exists(path));
    } else {
      EXPECT_EQ(read_bytes(path), wav_header(c.samples) + chunk_bytes(int(c.samples / 1600)));
      EXPECT_EQ(fs::last_write_time(path), written);
    }
  }
  EXPECT_EQ(mend_wav(dir_ / "missing.wav").error(), "No such file or directory (os error 2)");
  // A link is not followed: the file it points to stays as it was.
  const fs::path outside = dir_ / "outside";
  std::ofstream(outside, std::ios::binary) << zero_sizes + chunk_bytes(2) + "cut";
  fs::create_symlink(outside, dir_ / "link.wav");
  EXPECT_EQ(mend_wav(dir_ / "link.wav").error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_bytes(outside), zero_sizes + chunk_bytes(2) + "cut");
}

// A recording is always a new file: whatever has its name (another session's recording, a FIFO,
// a link to a file elsewhere, a dangling link) is refused as taken and left as it was.
TEST_F(WavWriterTest, AnExistingNameIsRefusedAndLeftAlone) {
  const fs::path earlier = dir_ / "earlier.wav";
  std::ofstream(earlier) << "an earlier session's recording";
  const fs::path fifo = dir_ / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path outside = dir_ / "outside";
  std::ofstream(outside) << "a file elsewhere";
  fs::create_symlink(outside, dir_ / "link.wav");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.wav");
  for (const char* name : {"earlier.wav", "pipe.wav", "link.wav", "dangling.wav"}) {
    SCOPED_TRACE(name);
    auto w = WavWriter::create(dir_ / name);
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "File exists (os error 17)");
  }
  EXPECT_EQ(read_bytes(earlier), "an earlier session's recording");
  EXPECT_EQ(read_bytes(outside), "a file elsewhere");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

}  // namespace
}  // namespace lirra
