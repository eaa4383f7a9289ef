// The session's audio path against aubio's YIN-FFT pitch detector on the same speech.
//
//   cmake -S . -B build -G Ninja -DLIRRA_BENCH=ON && cmake --build build
//   build/bench/analysis/analysis_bench [minutes]
//
// About ten minutes of espeak-ng speech (two voices), resampled by sox to 48 kHz stereo, are
// averaged to mono as the capture callback does and run through process_audio (resampling,
// analyze_frame on every 512-sample frame, chunking). aubio gets the resulting 16 kHz stream at
// the same 512-sample frame and hop. Each side runs several times; the fastest run counts. The
// last line is analysis_vs_aubio_ratio=<analyze_frame time / aubio time> over the same frames;
// pipeline_vs_aubio_ratio puts the whole processing thread, resampling included, against it.
#include <aubio/aubio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/processing.h"
#include "dsp/analyze_frame.h"
#include "dsp/lag_correlations.h"
#include "support/speech.h"

namespace {

using lirra::MonoBuffer;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDeviceRate = 48000;
constexpr std::size_t kDeviceBuffer = 960;  // 20 ms, a typical capture fragment
constexpr int kRuns = 5;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stereo 16-bit device audio to mono buffers, as the capture callback builds them.
std::vector<MonoBuffer> capture_buffers(const std::vector<std::int16_t>& stereo) {
  std::vector<MonoBuffer> out;
  for (std::size_t at = 0; at < stereo.size(); at += 2 * kDeviceBuffer) {
    MonoBuffer b;
    for (std::size_t i = at; i + 1 < std::min(stereo.size(), at + 2 * kDeviceBuffer); i += 2)
      b.push_back((-0.0f + stereo[i] / 32768.0f + stereo[i + 1] / 32768.0f) / 2.0f);
    out.push_back(std::move(b));
  }
  return out;
}

struct Ours {
  double seconds;
  std::vector<float> stream;  // the 16 kHz stream of the last run, for aubio
  std::size_t frames = 0, speech = 0, voiced = 0;
};

Ours run_ours(const std::vector<MonoBuffer>& buffers) {
  Ours best{1e300, {}};
  for (int run = 0; run < kRuns; ++run) {
    auto [tx, rx] = lirra::make_channel<MonoBuffer>();
    for (const MonoBuffer& b : buffers) tx.send(b);
    tx.reset();
    auto live = lirra::make_live_state(0, true);
    auto [chunk_tx, chunk_rx] = lirra::make_channel<lirra::AudioChunk>();
    const auto start = Clock::now();
    lirra::process_audio(lirra::make_processing_state(
        kDeviceRate, std::move(rx), std::nullopt, live, lirra::make_flag(), std::move(chunk_tx)));
    best.seconds = std::min(best.seconds, seconds_since(start));
    const auto state = live->lock();
    best.frames = state->frames.size();
    best.speech = static_cast<std::size_t>(std::count_if(state->frames.begin(), state->frames.end(),
                                                         [](auto& f) { return f.speech; }));
    best.voiced = static_cast<std::size_t>(std::count_if(
        state->frames.begin(), state->frames.end(), [](auto& f) { return f.pitch.has_value(); }));
  }
  // The analysed stream itself, for aubio: the same resampler outside the timing.
  lirra::Resampler r(kDeviceRate);
  for (const MonoBuffer& b : buffers)
    for (float x : b) r.push(x, [&](float y) { best.stream.push_back(y); });
  return best;
}

// analyze_frame alone on the 16 kHz stream: the part that runs under the LiveState lock.
double run_analysis_only(const std::vector<float>& stream) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    lirra::LiveState live;
    live.frames.reserve(stream.size() / 512);
    const auto start = Clock::now();
    for (std::size_t at = 0; at + 512 <= stream.size(); at += 512)
      lirra::analyze_frame(live, std::span<const float>(stream.data() + at, 512));
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// The lag search of every frame with each build of the kernel (the product uses the last).
void print_kernel_times(const std::vector<float>& stream) {
  using lirra::detail::LagKernel;
  lirra::detail::LagWork work;
  std::vector<float> r(215);
  for (const LagKernel kernel : lirra::detail::available_lag_kernels()) {
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Clock::now();
      for (std::size_t at = 0; at + 512 <= stream.size(); at += 512)
        lirra::detail::lag_correlations(kernel, std::span<const float>(stream.data() + at, 512),
                                        0.0f, 40, 213, work, r.data());
      best = std::min(best, seconds_since(start));
    }
    const char* name = kernel == LagKernel::Avx512 ? "avx512"
                       : kernel == LagKernel::Avx2 ? "avx2"
                                                   : "baseline";
    std::printf("lag_search_%s_per_frame_us=%.2f\n", name,
                best / static_cast<double>(stream.size() / 512) * 1e6);
  }
}

double run_aubio(const std::vector<float>& stream, std::size_t& voiced) {
  double best = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    aubio_pitch_t* pitch = new_aubio_pitch("yinfft", 512, 512, 16000);
    fvec_t* in = new_fvec(512);
    fvec_t* out = new_fvec(1);
    voiced = 0;
    const auto start = Clock::now();
    for (std::size_t at = 0; at + 512 <= stream.size(); at += 512) {
      std::copy_n(stream.data() + at, 512, in->data);
      aubio_pitch_do(pitch, in, out);
      voiced += out->data[0] > 0;
    }
    best = std::min(best, seconds_since(start));
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(pitch);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  // The text lasts about 41 s per voice at espeak-ng's default pace.
  const int repeats = std::max(1, static_cast<int>(minutes * 60 / 41 / 2 + 0.5));
  std::string text;
  for (int i = 0; i < repeats; ++i) text += lirra::testing::kSpeechText;

  std::vector<std::int16_t> stereo;
  for (const char* voice : {"en", "en+f3"}) {
    const auto part = lirra::testing::render_speech(text, kDeviceRate, 2, voice);
    stereo.insert(stereo.end(), part.begin(), part.end());
  }
  const double audio_seconds = static_cast<double>(stereo.size() / 2) / kDeviceRate;
  const std::vector<MonoBuffer> buffers = capture_buffers(stereo);

  const Ours ours = run_ours(buffers);
  const double analysis = run_analysis_only(ours.stream);
  std::size_t aubio_voiced = 0;
  const double aubio = run_aubio(ours.stream, aubio_voiced);

  std::printf(
      "audio_seconds=%.1f frames=%zu speech_frames=%zu voiced_frames=%zu aubio_voiced=%zu\n",
      audio_seconds, ours.frames, ours.speech, ours.voiced, aubio_voiced);
  std::printf("process_audio_seconds=%.4f analyze_frame_seconds=%.4f aubio_yinfft_seconds=%.4f\n",
              ours.seconds, analysis, aubio);
  std::printf("analyze_frame_per_frame_us=%.2f aubio_per_frame_us=%.2f\n",
              analysis / static_cast<double>(ours.frames) * 1e6,
              aubio / static_cast<double>(ours.frames) * 1e6);
  print_kernel_times(ours.stream);
  std::printf(
      "real_time_factor=%.6f (process_audio seconds per second of audio; %.0fx real time)\n",
      ours.seconds / audio_seconds, audio_seconds / ours.seconds);
  // The whole processing thread (resampling and chunking too) against aubio's pitch alone.
  std::printf("pipeline_vs_aubio_ratio=%.3f\n", ours.seconds / aubio);
  // Frame analysis against frame analysis: the figure the speed target is about.
  std::printf("analysis_vs_aubio_ratio=%.3f\n", analysis / aubio);
  return 0;
}
