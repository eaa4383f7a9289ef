#include "audio/wav_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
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
  std::ofstream(path) << "an earlier recording of the same session id";
  auto w = WavWriter::create(path);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(fs::file_size(path), 0u);  // emptied; the header waits in the buffer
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

// A file-size limit makes writes past 12000 bytes fail (EFBIG) until it is lifted: the flush at
// 16384 bytes gets only part of the buffer out. The child process answers how many chunks counted.
int write_under_size_limit(const fs::path& path, bool lift_after_failure) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{12000, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &lim);
    int counted = 0;
    {
      auto w = WavWriter::create(path);
      if (!w.ok()) _exit(100);
      for (int i = 0; i < 9; ++i) {
        if (i == 8 && lift_after_failure) {
          lim.rlim_cur = RLIM_INFINITY;
          setrlimit(RLIMIT_FSIZE, &lim);
        }
        w->append(ramp_chunk(i));
      }
      counted = static_cast<int>(w->sample_count() / kChunkSamples);
    }
    _exit(counted);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WavWriterTest, FailedWritesLoseTheirChunkAndLaterChunksGoOn) {
  // Chunk 5 fails after 170 samples; the unwritten rest of the buffer stays and chunk 6 fits in
  // beside it; chunk 7 fails after 304 samples; chunk 8 flushes it all once the limit is lifted.
  const fs::path path = dir_ / "limit.wav";
  ASSERT_EQ(write_under_size_limit(path, true), 7);
  const std::string b = read_bytes(path);
  EXPECT_EQ(b.size(), 44u + 9 * 3200 - (1430 + 1296) * 2);
  EXPECT_EQ(u32_at(b, 4), 7u * 3200 + 36);
  EXPECT_EQ(u32_at(b, 40), 7u * 3200);
  // The bytes after the partial write continue where it stopped: chunk 6 follows chunk 5's 170.
  const std::size_t at = 44 + 5 * 3200 + 170 * 2;
  EXPECT_EQ(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8),
            static_cast<std::uint16_t>(ramp_chunk(6).samples[0]));
}

TEST_F(WavWriterTest, FailedFinalFlushLeavesZeroSizes) {
  const fs::path path = dir_ / "full.wav";
  EXPECT_EQ(write_under_size_limit(path, false), 6);
  const std::string b = read_bytes(path);
  EXPECT_EQ(b.size(), 12000u);
  EXPECT_EQ(u32_at(b, 4), 0u);
  EXPECT_EQ(u32_at(b, 40), 0u);
}

TEST_F(WavWriterTest, UnseekableFileKeepsZeroSizes) {
  // A pipe takes the data but cannot move to offset 4: the stream ends after the samples.
  const fs::path fifo = dir_ / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return read_bytes(fifo); });
  {
    auto w = WavWriter::create(fifo);
    ASSERT_TRUE(w.ok()) << w.error();
    for (int i = 0; i < 4; ++i) w->append(ramp_chunk(i));
  }
  const std::string b = reader.get();
  ASSERT_EQ(b.size(), 44u + 4 * 3200);
  EXPECT_EQ(u32_at(b, 4), 0u);
  EXPECT_EQ(u32_at(b, 40), 0u);
}

}  // namespace
}  // namespace lirra
