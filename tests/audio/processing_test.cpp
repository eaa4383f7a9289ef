/*
 * Tests the processing stage that takes mono buffers at the device rate to 16 kHz output.
 * Resampler's step is the device rate over 16 000, and its window is the whole part of that step,
 * at least one. to_sample turns the float output into 16-bit samples. process_buffer and
 * process_audio split the output into analysis frames in the live state, 1600-sample chunks on the
 * chunk channel, and the recording. Rig builds one processing state with an optional chunk channel
 * and an optional WavWriter. Tests drive it buffer by buffer, or move it to process_audio on a
 * thread, which ends once the buffer sender is dropped.
 */
#include "audio/processing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <thread>

namespace lirra {
namespace {

namespace fs = std::filesystem;

// The push callback may run zero, one or two times per input, so the outputs are collected rather
// than counted per input.
std::vector<float> outputs_of(std::uint32_t rate, const std::vector<float>& in) {
  Resampler r(rate);
  std::vector<float> out;
  for (float x : in) r.push(x, [&](float y) { out.push_back(y); });
  return out;
}

std::vector<float> signal(std::size_t n, float scale = 0.8f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] =
        scale * std::sin(0.05f * static_cast<float>(i)) * std::cos(0.0007f * static_cast<float>(i));
  return v;
}

TEST(Resampler, StepAndWindowFromTheDeviceRate) {
  struct Case {
    std::uint32_t rate;
    float step;
    std::size_t n;
  };
  // For example, 44100 / 16000 = 2.75625 with a window of 2, and 8000 gives a step of 0.5 with a
  // window of 1.
  for (const Case c : {Case{48000, 3.0f, 3}, Case{44100, 2.75625f, 2}, Case{16000, 1.0f, 1},
                       Case{8000, 0.5f, 1}, Case{96000, 6.0f, 6}}) {
    const Resampler r(c.rate);
    EXPECT_EQ(r.step, c.step) << c.rate;
    EXPECT_EQ(r.ring.size(), c.n) << c.rate;
  }
}

TEST(Resampler, OutputsAtTheCommonRates) {
  const std::vector<float> in = {0.5f, -0.25f, 0.125f, 0.75f, -1.0f, 0.3f, 0.9f, -0.6f, 0.2f};
  // Every rate's first output is 0, so every output count is one more than the inputs alone would
  // give.
  for (const std::uint32_t rate : {8000u, 16000u, 44100u, 48000u})
    EXPECT_EQ(outputs_of(rate, in).front(), 0.0f) << rate;

  // 16 kHz: 0, then the inputs themselves, one output per input.
  const std::vector<float> same = outputs_of(16000, in);
  ASSERT_EQ(same.size(), in.size() + 1);
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(same[i + 1], in[i], 1e-7f) << i;

  // 48 kHz: 0, then the means of consecutive triples.
  const std::vector<float> triples = outputs_of(48000, in);
  ASSERT_EQ(triples.size(), 4u);
  for (std::size_t t = 0; t < 3; ++t)
    EXPECT_NEAR(triples[t + 1], (in[3 * t] + in[3 * t + 1] + in[3 * t + 2]) / 3.0f, 1e-6f);

  // 8 kHz: 0, half the first input, the first input; then a midpoint and the value each.
  const std::vector<float> doubled = outputs_of(8000, in);
  ASSERT_EQ(doubled.size(), 2 * in.size() + 1);
  EXPECT_NEAR(doubled[1], in[0] / 2, 1e-7f);
  EXPECT_NEAR(doubled[2], in[0], 1e-7f);
  for (std::size_t i = 1; i < in.size(); ++i) {
    EXPECT_NEAR(doubled[2 * i + 1], (in[i - 1] + in[i]) / 2, 1e-6f) << i;
    EXPECT_NEAR(doubled[2 * i + 2], in[i], 1e-6f) << i;
  }

  // 44.1 kHz: 16000 outputs per 44100 inputs, give or take the phase.
  EXPECT_NEAR(static_cast<double>(outputs_of(44100, signal(44100)).size()), 16000.0, 1.0);
}

TEST(ToSample, ClampScaleTruncate) {
  struct Case {
    float y;
    std::int16_t s;
  };
  // Clamp to ±1, scale by 32767, truncate toward zero. So 0.99999 gives 32766.67, which becomes
  // 32766; -0.00001 becomes 0; NaN becomes 0; -1 gives -32767, never -32768.
  const Case cases[] = {
      {1.0f, 32767},     {-1.0f, -32767},     {0.99999f, 32766},
      {2.0f, 32767},     {-2.0f, -32767},     {-0.00001f, 0},
      {0.5f, 16383},     {-0.5f, -16383},     {std::numeric_limits<float>::quiet_NaN(), 0},
      {INFINITY, 32767}, {-INFINITY, -32767},
  };
  for (const Case c : cases) EXPECT_EQ(to_sample(c.y), c.s) << c.y;
}

// A processing state with a chunk channel and a recording as asked; driven buffer by buffer.
struct Rig {
  // A null wav records nothing; value() throws if the file cannot be created.
  Rig(std::uint32_t rate, bool transcribe, const fs::path* wav) {
    auto [tx, rx] = make_channel<MonoBuffer>();
    sender.emplace(std::move(tx));
    std::optional<Sender<AudioChunk>> chunk_tx;
    if (transcribe) {
      auto [ctx, crx] = make_channel<AudioChunk>();
      chunk_tx.emplace(std::move(ctx));
      chunks.emplace(std::move(crx));
    }
    std::optional<WavWriter> writer;
    if (wav) writer.emplace(std::move(WavWriter::create(*wav).value()));
    state.emplace(make_processing_state(rate, std::move(rx), std::move(writer), live, paused,
                                        std::move(chunk_tx)));
  }
  std::vector<AudioChunk> drain_chunks() {
    std::vector<AudioChunk> out;
    while (auto c = chunks->try_recv()) out.push_back(*c);
    return out;
  }

  SharedLiveState live = make_live_state(1700000000, true);
  SharedFlag paused = make_flag();
  std::optional<Sender<MonoBuffer>> sender;
  std::optional<Receiver<AudioChunk>> chunks;
  std::optional<ProcessingState> state;
};

std::vector<std::int16_t> chunk_samples(const std::vector<AudioChunk>& chunks) {
  std::vector<std::int16_t> out;
  for (const AudioChunk& c : chunks) out.insert(out.end(), c.samples.begin(), c.samples.end());
  return out;
}

class ProcessAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // A unique folder per test, removed with all its files in TearDown.
    char tmpl[] = "/tmp/lirra-proc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ProcessAudio, FramesChunksAndRecordingFromOneStream) {
  // 48 kHz input in uneven buffers, run on its own thread as in a session.
  const std::vector<float> in = signal(48000 * 2 + 1234);
  const std::vector<float> out = outputs_of(48000, in);
  const fs::path wav = dir_ / "s.wav";
  Rig rig(48000, true, &wav);
  std::thread worker(process_audio, std::move(*rig.state));
  // Buffer sizes run 1, 8, 57, 400, 807 and so on, through size × 7 mod 997 + 1; the last buffer
  // is cut at the end of the input.
  for (std::size_t at = 0, size = 1; at < in.size(); at += size, size = size * 7 % 997 + 1)
    rig.sender->send(
        MonoBuffer(in.begin() + static_cast<std::ptrdiff_t>(at),
                   in.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, in.size()))));
  // Closing the buffer channel is what lets process_audio return, so it must come before the join.
  rig.sender.reset();
  worker.join();

  // Whole chunks only; the leftover is neither sent nor written. The channel is closed.
  std::vector<AudioChunk> chunks;
  while (auto c = rig.chunks->recv()) chunks.push_back(*c);
  ASSERT_EQ(chunks.size(), out.size() / kChunkSamples);
  // A nonzero leftover makes sure the partial chunk is really dropped, not just absent.
  ASSERT_GT(out.size() % kChunkSamples, 0u);
  std::vector<std::int16_t> expected;
  for (std::size_t i = 0; i < chunks.size() * kChunkSamples; ++i)
    expected.push_back(to_sample(out[i]));
  EXPECT_EQ(chunk_samples(chunks), expected);

  std::ifstream f(wav, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The file is the 44-byte header plus 2 bytes per chunk sample; the partial chunk is not
  // written.
  ASSERT_EQ(b.size(), 44 + 2 * expected.size());
  EXPECT_EQ(std::memcmp(b.data() + 44, expected.data(), 2 * expected.size()), 0);

  auto live = rig.live->lock();
  EXPECT_EQ(live->frames.size(), out.size() / kFrameSamples);
  // Each frame adds 0.032 s to elapsed.
  EXPECT_NEAR(live->elapsed, static_cast<double>(live->frames.size()) * 0.032, 1e-9);
}

TEST_F(ProcessAudio, ChunksOnlyForTheConsumersThatExist) {
  struct Case {
    bool transcribe, record;
  };
  const std::vector<float> in = signal(16000);
  for (const Case c :
       {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    const fs::path wav = dir_ / "c.wav";
    Rig rig(16000, c.transcribe, c.record ? &wav : nullptr);
    // 16 000 inputs at 16 kHz give 16 001 outputs, including the leading 0: 10 whole chunks and 31
    // frames.
    process_buffer(*rig.state, in);
    // Destroying the state drops its writer and chunk sender, which lets the file size and the
    // chunks be checked.
    rig.state.reset();
    if (c.transcribe) {
      EXPECT_EQ(rig.drain_chunks().size(), 10u);
    }
    EXPECT_EQ(fs::exists(wav), c.record);
    if (c.record) {
      EXPECT_EQ(fs::file_size(wav), 44u + 10 * 3200);
    }
    EXPECT_EQ(rig.live->lock()->frames.size(), 31u);
    fs::remove(wav);
  }
}

// Buffers sent while paused are dropped whole. The frame left open by a continues with c, so the
// result matches a followed directly by c.
TEST_F(ProcessAudio, PauseDropsWholeBuffersAndResumesMidFrame) {
  const std::vector<float> a = signal(300), b = signal(5000, 0.3f), c = signal(3000, 0.6f);
  Rig paused(16000, true, nullptr), straight(16000, true, nullptr);

  process_buffer(*paused.state, a);
  paused.paused->store(true);
  process_buffer(*paused.state, b);
  process_buffer(*paused.state, b);
  // a's 301 outputs have not closed a frame yet, so elapsed stays at zero.
  EXPECT_EQ(paused.live->lock()->elapsed, 0.0);  // the frame of a is still open
  EXPECT_TRUE(paused.drain_chunks().empty());
  paused.paused->store(false);
  process_buffer(*paused.state, c);

  process_buffer(*straight.state, a);
  process_buffer(*straight.state, c);

  // As if the paused audio never happened: same frames, same chunks.
  EXPECT_EQ(paused.live->lock()->frames, straight.live->lock()->frames);
  EXPECT_EQ(paused.live->lock()->frames.size(), 6u);
  EXPECT_EQ(chunk_samples(paused.drain_chunks()), chunk_samples(straight.drain_chunks()));
}

TEST_F(ProcessAudio, PoisonedLiveStateSkipsFramesButNotChunks) {
  const fs::path wav = dir_ / "p.wav";
  Rig rig(16000, true, &wav);
  try {
    auto guard = rig.live->lock();
    // Throwing while the guard is held leaves the live state marked as poisoned.
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(rig.live->is_poisoned());
  process_buffer(*rig.state, signal(3200));
  // With the live state poisoned, no frames are stored and elapsed is not advanced, but the 3201
  // outputs still make 2 chunks.
  EXPECT_EQ(rig.live->lock()->frames.size(), 0u);
  EXPECT_EQ(rig.live->lock()->elapsed, 0.0);
  EXPECT_EQ(rig.drain_chunks().size(), 2u);
  // Full frames are still taken out of the buffer, leaving only the remainder.
  EXPECT_EQ(rig.state->frame.size(), 3201u % kFrameSamples);  // full frames were emptied
}

TEST_F(ProcessAudio, RecordingGoesOnAfterTheTranscriptionEnds) {
  const fs::path wav = dir_ / "t.wav";
  Rig rig(16000, true, &wav);
  process_buffer(*rig.state, signal(1700));
  EXPECT_EQ(rig.drain_chunks().size(), 1u);
  rig.chunks.reset();  // the transcription client has ended
  // 1701 outputs make 1 chunk with 101 left over; 16 000 more make 16 101, 10 more chunks. All 11
  // are written even though nobody receives them.
  process_buffer(*rig.state, signal(16000));
  EXPECT_EQ(rig.state->recording->sample_count(), 11u * 1600);
}

}  // namespace
}  // namespace lirra
