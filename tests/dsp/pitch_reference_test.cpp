// The lane-parallel lag search against a plain in-order loop, bit for bit, on real speech.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "dsp/analyze_frame.h"
#include "dsp/lag_correlations.h"
#include "dsp/pitch.h"
#include "support/speech.h"

namespace lirra {
namespace {

// The pitch rules written as directly as possible: one loop per lag, three sums in k order.
std::vector<float> reference_correlations(std::span<const float> x) {
  // Takes the mean with one float running sum and removes it. Then, for each lag, it sums the
  // cross product and both energies over the n - lag overlapping pairs in ascending k. Float
  // addition depends on that order, so the kernels must keep it to match bit for bit.
  const std::size_t n = x.size();
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += x[i];
  const float mean = sum / static_cast<float>(n);
  std::vector<float> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = x[i] - mean;
  // Lags run from 40 to n / 2, at most 213. At 16 kHz that is 400 Hz down to about 75 Hz, and a
  // slice of 86 samples gets lags 40 to 43.
  const std::size_t max_lag = std::min<std::size_t>(n / 2, 213);
  // Two slots past max_lag leave r[max_lag + 1] at zero as the right neighbour of the last lag;
  // slots below 40 stay zero.
  std::vector<float> r(max_lag + 2, 0.0f);
  for (std::size_t lag = 40; lag <= max_lag; ++lag) {
    float s = 0.0f, e0 = 0.0f, e1 = 0.0f;
    for (std::size_t k = 0; k < n - lag; ++k) {
      s += d[k] * d[k + lag];
      e0 += d[k] * d[k];
      e1 += d[k + lag] * d[k + lag];
    }
    // Zero energy on either side gives 0 instead of a division by zero.
    r[lag] = (e0 > 0.0f && e1 > 0.0f) ? s / std::sqrt(e0 * e1) : 0.0f;
  }
  return r;
}

std::optional<float> reference_pitch(std::span<const float> x) {
  const std::size_t n = x.size();
  if (n < 86) return std::nullopt;
  const std::vector<float> r = reference_correlations(x);
  const std::size_t max_lag = r.size() - 2;
  float best = std::numeric_limits<float>::lowest();
  for (std::size_t lag = 40; lag <= max_lag; ++lag)
    if (r[lag] > best) best = r[lag];
  // A best correlation under 0.55 counts as unvoiced.
  if (best < 0.55f) return std::nullopt;
  // The first lag from 41 that is a local peak within 90% of the best wins, not the best lag
  // itself. Starting at 41 gives every candidate a computed left neighbour.
  for (std::size_t lag = 41; lag <= max_lag; ++lag) {
    if (r[lag] >= 0.9f * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const float den = r[lag - 1] - 2.0f * r[lag] + r[lag + 1];
      // Parabolic offset of the peak: with neighbours 0.8 and 0.6 around 0.9, den is -0.4 and
      // delta is -0.25, moving the peak toward the larger neighbour. A near-flat den leaves the
      // whole lag.
      const float delta = std::fabs(den) > 1e-6f ? (r[lag - 1] - r[lag + 1]) * 0.5f / den : 0.0f;
      return 16000.0f / (static_cast<float>(lag) + delta);
    }
  }
  return std::nullopt;
}

// Compares bit patterns, so ASSERT_EQ asks for identical floats rather than float equality.
std::optional<std::uint32_t> bits(std::optional<float> p) {
  if (!p) return std::nullopt;
  return std::bit_cast<std::uint32_t>(*p);
}

std::vector<float> speech_16k(const char* voice) {
  const std::vector<std::int16_t> raw =
      testing::render_speech(testing::kSpeechText, 16000, 1, voice);
  std::vector<float> out(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) out[i] = static_cast<float>(raw[i]) / 32768.0f;
  return out;
}

// Every frame of the session as the processing thread cuts it, speech or not, and slices of odd
// lengths, which exercise every split of the lags into lanes and blocks.
std::vector<std::span<const float>> cuts(const std::vector<float>& speech) {
  std::vector<std::span<const float>> out;
  // Back-to-back 512-sample frames; a trailing partial frame is dropped.
  for (std::size_t at = 0; at + 512 <= speech.size(); at += 512)
    out.emplace_back(speech.data() + at, 512);
  // A fixed seed keeps the random starts the same on every run, and the modulo keeps each slice of
  // n samples inside the speech.
  std::mt19937 rng(7);
  for (std::size_t n = 86; n <= 700; ++n)
    out.emplace_back(speech.data() + rng() % (speech.size() - n), n);
  return out;
}

TEST(PitchReference, EveryKernelGivesTheReferenceBits) {
  const std::vector<float> speech = speech_16k("en+f3");
  const auto kernels = detail::available_lag_kernels();
  ASSERT_FALSE(kernels.empty());
  detail::LagWork work;
  for (const std::span<const float> x : cuts(speech)) {
    const std::vector<float> expected = reference_correlations(x);
    // The mean is summed in the same order as in the reference, so the kernel gets the same value.
    float sum = 0.0f;
    for (float v : x) sum += v;
    for (const detail::LagKernel kernel : kernels) {
      std::vector<float> r(expected.size(), 0.0f);
      // Asks for lags 40 to max_lag, and the memcmp below then compares every slot, the zeros
      // included.
      detail::lag_correlations(kernel, x, sum / static_cast<float>(x.size()), 40,
                               static_cast<int>(expected.size()) - 2, work, r.data());
      ASSERT_EQ(std::memcmp(r.data(), expected.data(), r.size() * sizeof(float)), 0)
          << "kernel " << static_cast<int>(kernel) << ", " << x.size() << " samples";
    }
  }
}

TEST(PitchReference, PitchesAreBitwiseEqualOnRealSpeech) {
  for (const char* voice : {"en", "en+f3"}) {
    SCOPED_TRACE(voice);
    const std::vector<float> speech = speech_16k(voice);
    ASSERT_GT(speech.size(), 16000u * 20);
    std::size_t voiced = 0;
    const auto all = cuts(speech);
    for (const std::span<const float> x : all) {
      const std::optional<float> ours = detect_pitch(x);
      ASSERT_EQ(bits(ours), bits(reference_pitch(x))) << x.size() << " samples";
      // Counting voiced slices makes sure the comparison was not mostly between two empty results.
      voiced += ours.has_value();
    }
    EXPECT_GT(voiced, all.size() / 4) << "too little voiced speech to compare";
  }
}

TEST(PitchReference, AnalyzedSessionMatchesReferencePitches) {
  const std::vector<float> speech = speech_16k("en");
  LiveState live;
  for (std::size_t at = 0; at + 512 <= speech.size(); at += 512)
    analyze_frame(live, std::span<const float>(speech.data() + at, 512));
  std::size_t speech_frames = 0;
  for (std::size_t i = 0; i < live.frames.size(); ++i) {
    const FramePoint& f = live.frames[i];
    const std::span<const float> frame(speech.data() + i * 512, 512);
    // Frames not marked as speech must carry no pitch, whatever the reference would find.
    const std::optional<float> expected = f.speech ? reference_pitch(frame) : std::nullopt;
    ASSERT_EQ(bits(f.pitch), bits(expected)) << "frame " << i;
    speech_frames += f.speech;
  }
  EXPECT_GT(speech_frames, live.frames.size() / 3);
}

}  // namespace
}  // namespace lirra
