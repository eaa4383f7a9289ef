// Runs capture_thread the way the session start does, and reads back what it produced: the start
// report, the chunks, LiveState and the recording file.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture_thread.h"
#include "runtime/panic.h"
#include "support/hang_limit.h"

namespace lirra::testing {

struct WavFile {
  std::size_t bytes = 0;
  std::uint32_t riff = 0;
  std::uint32_t data = 0;
  std::vector<std::int16_t> samples;
};

inline WavFile read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavFile w;
  w.bytes = b.size();
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return v;
  };
  if (b.size() < 44) return w;
  w.riff = u32(4);
  w.data = u32(40);
  for (std::size_t at = 44; at + 1 < b.size(); at += 2)
    w.samples.push_back(std::int16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8)));
  return w;
}

// A finalised recording without samples: what every failed start leaves.
inline bool header_only(const WavFile& w) {
  return w.bytes == 44 && w.riff == 36 && w.data == 0;
}

struct RigOptions {
  std::optional<std::string> microphone{};
  bool record = true;
  bool transcribe = true;
  bool stop_at_start = false;  // the stop flag is already set when the thread starts
  bool nobody_waits = false;   // the report's receiver is gone before the thread starts
  MicrophoneWatch watch{};
};

class CaptureRig {
 public:
  CaptureRig(std::shared_ptr<CaptureHost> host, std::filesystem::path wav, RigOptions options = {})
      : wav_(std::move(wav)) {
    auto [ready_tx, ready_rx] = make_channel<StartReport>();
    auto [chunk_tx, chunk_rx] = make_channel<AudioChunk>();
    if (options.nobody_waits) {
      auto gone = std::move(ready_rx);
    } else {
      ready.emplace(std::move(ready_rx));
    }
    chunks.emplace(std::move(chunk_rx));
    stop_flag->store(options.stop_at_start);
    // Tests write only under their own temporary folder: a relative path would land in the
    // working folder, the checkout itself when run from there.
    if (options.record && !wav_.is_absolute()) {
      ADD_FAILURE() << "recording path outside a temporary folder: " << wav_;
      options.record = false;
    }
    std::optional<WavWriter> writer;
    if (options.record) {
      // Each rig records a new file, as each session does: the writer never takes over one.
      std::error_code gone;
      std::filesystem::remove(wav_, gone);
      auto created = WavWriter::create(wav_);
      if (created) writer.emplace(std::move(*created));
    }
    CaptureThreadArgs args{std::move(ready_tx),
                           options.microphone,
                           std::move(writer),
                           live,
                           paused_flag,
                           stop_flag,
                           options.transcribe ? std::optional(std::move(chunk_tx)) : std::nullopt,
                           std::move(options.watch)};
    thread_ = std::thread([this, host = std::move(host), args = std::move(args)]() mutable {
      run_guarded([&] { capture_thread(std::move(host), std::move(args)); });
      ended = true;
    });
  }
  ~CaptureRig() { stop(); }

  StartReport report() {
    auto r = ready->recv();
    return r ? std::move(*r) : StartReport(err("<no report>"));
  }

  // Sets the stop flag and joins the audio thread.
  void stop() {
    stop_flag->store(true);
    join();
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  // Takes the chunks queued so far; answers how many were taken in all.
  std::size_t drain_chunks() {
    while (auto c = chunks->try_recv()) taken_.push_back(*c);
    return taken_.size();
  }
  const std::vector<AudioChunk>& taken() const { return taken_; }

  WavFile wav() const { return read_wav(wav_); }
  std::size_t frames() { return live->lock()->frames.size(); }

  SharedLiveState live = make_live_state(0, true);
  SharedFlag paused_flag = make_flag();
  SharedFlag stop_flag = make_flag();
  std::optional<Receiver<StartReport>> ready;
  std::optional<Receiver<AudioChunk>> chunks;
  std::atomic<bool> ended{false};

 private:
  std::filesystem::path wav_;
  std::thread thread_;
  std::vector<AudioChunk> taken_;
};

}  // namespace lirra::testing
