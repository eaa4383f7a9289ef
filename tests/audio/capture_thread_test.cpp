// The audio thread on the fake capture layer: which device it opens, what it reports, what every
// failure leaves behind, and the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "capture_rig.h"
#include "support/fake_capture.h"
#include "support/temp_data_home.h"

namespace lirra {
namespace {

using testing::CaptureRig;
using testing::eventually;
using testing::FakeDevice;
using testing::FakeDeviceSpec;
using testing::FakeHost;
using testing::FakeStep;
using testing::FakeThrow;
using testing::header_only;
using testing::RigOptions;

// Builds a fake device fed 1600 samples of 0.25; a name of nullopt gives a device whose name
// cannot be read, which is how the selection cases below model an unreadable entry.
std::shared_ptr<FakeDevice> device(std::optional<std::string> name) {
  return std::make_shared<FakeDevice>(
      FakeDeviceSpec{.name = std::move(name), .samples = std::vector<float>(1600, 0.25f)});
}

// Each test records to session.wav under the fixture's own root. CaptureRig refuses a relative
// path: it fails the test and records nothing.
class CaptureThread : public testing::TempDataHome {
 protected:
  std::filesystem::path wav() const { return root_ / "session.wav"; }
};

// One case per selection rule: only an exact, case-sensitive match on a readable name picks a
// listed device, and the first one wins. Otherwise the separate default device is opened. For
// example, "usb headset" misses "USB Headset" and ends on "Def", and "Dup" twice opens index 1,
// not 2.
TEST_F(CaptureThread, ChoosesTheFirstExactNameElseTheDefault) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> names;  // the device list, in order
    std::optional<std::string> setting;
    bool list_fails;
    std::optional<std::string> default_name;
    std::string report;
    int opened;  // index into the list, -1 for the separate default device
  };
  const Case cases[] = {
      {"exact name", {"Array", "USB Headset"}, "USB Headset", false, "Def", "USB Headset", 1},
      {"case differs", {"Array", "USB Headset"}, "usb headset", false, "Def", "Def", -1},
      {"duplicates", {"Other", "Dup", "Dup"}, "Dup", false, "Def", "Dup", 1},
      {"unreadable name passed over", {std::nullopt, "Mic"}, "Mic", false, "Def", "Mic", 1},
      {"no such name", {"Array"}, "Gone", false, "Def", "Def", -1},
      {"no setting", {"Array"}, std::nullopt, false, "Def", "Def", -1},
      {"list fails", {"Mic"}, "Mic", true, "Def", "Def", -1},
      {"default name unreadable", {"Array"}, "Gone", false, std::nullopt, "Default microphone", -1},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeHost>();
    // Devices are pushed in table order, so an index in `opened` points into this list; a nullopt
    // name yields a device the search must pass over.
    for (const auto& n : c.names) host->devices.push_back(device(n));
    // The default is a separate object even when its name matches a listed one, so checking its
    // log tells the fallback apart from a match.
    host->default_device = device(c.default_name);
    // A failing list still falls back to the default, even though "Mic" would have matched.
    if (c.list_fails) host->list_error = "Failed to enumerate";
    // With the stop flag already set, the thread starts the stream, sends its report and ends
    // without waiting for audio.
    CaptureRig rig(host, wav(), {.microphone = c.setting, .stop_at_start = true});
    auto report = rig.report();
    ASSERT_TRUE(report) << c.what << ": " << report.error();
    EXPECT_EQ(*report, c.report) << c.what;
    // Join before reading the log: the start and drop counts are written on the audio thread, and
    // the stream is dropped only when that thread ends.
    rig.join();
    const auto& opened = c.opened < 0 ? host->default_device : host->devices[c.opened];
    // Exactly one start and one drop: the chosen device was opened once and released, and no other
    // device stands in for it.
    EXPECT_EQ(opened->log()->started, 1) << c.what;
    EXPECT_EQ(opened->log()->dropped, 1) << c.what;
  }
}

TEST_F(CaptureThread, FailuresReportOnceAndCloseTheRecordingAndChunks) {
  // Each case is the working "Mic" spec with one field changed, so each failure comes from that
  // field alone.
  auto spec = [](auto change) {
    FakeDeviceSpec s{.name = "Mic", .samples = std::vector<float>(1600, 0.5f)};
    change(s);
    return s;
  };
  struct Case {
    const char* what;
    std::optional<FakeDeviceSpec> spec;  // none: no default device at all
    std::string report;
  };
  const Case cases[] = {
      {"no device", std::nullopt, "No microphone found."},
      {"not a capture device", spec([](auto& s) { s.supports_input = false; }),
       "Microphone unavailable: Device does not support input"},
      {"no configuration", spec([](auto& s) { s.config = err("Failed to get mix format: busy"); }),
       "Microphone unavailable: Failed to get mix format: busy"},
      {"24-bit", spec([](auto& s) {
         s.config = InputConfig{48000, 2, SampleFormat::I24};
       }),
       "Unsupported microphone format i24"},
      {"64-bit float", spec([](auto& s) {
         s.config = InputConfig{48000, 1, SampleFormat::F64};
       }),
       "Unsupported microphone format f64"},
      {"build fails", spec([](auto& s) { s.build_error = "Device busy"; }), "Device busy"},
      {"start fails", spec([](auto& s) { s.start_error = "Device went away"; }),
       "Device went away"},
  };
  for (const auto& c : cases) {
    auto host = std::make_shared<FakeHost>();
    if (c.spec) host->default_device = std::make_shared<FakeDevice>(*c.spec);
    // The default options record and transcribe, and nothing sets the stop flag, so each failure
    // has to end the thread by itself.
    CaptureRig rig(host, wav());
    auto report = rig.report();
    ASSERT_FALSE(report) << c.what;
    EXPECT_EQ(report.error(), c.report) << c.what;
    // A second receive finds the channel closed: the thread sent one report and then dropped its
    // sender.
    EXPECT_FALSE(rig.ready->recv()) << c.what << ": one report only";
    rig.join();  // ends by itself: nothing sets the stop flag
    EXPECT_FALSE(rig.chunks->recv()) << c.what << ": the chunk channel closes";
    // Polls until the file is exactly the finalised 44-byte header with a zero data size.
    EXPECT_TRUE(eventually([&] { return header_only(rig.wav()); })) << c.what;
    EXPECT_TRUE(rig.live->lock()->frames.empty()) << c.what;
    if (c.spec) {
      // Every stream built was dropped again; when the failure comes before building, both counts
      // stay zero.
      EXPECT_EQ(host->default_device->log()->built, host->default_device->log()->dropped) << c.what;
    }
  }
}

// A layer that throws (or panics) at any step ends the thread like a failure that reports nothing:
// the fault goes through the hook once, the processing thread has finished the recording and closed
// the chunk channel by the time the thread ends, and the ready channel closes unreported.
TEST_F(CaptureThread, ALayerThatThrowsAtAnyStepEndsTheThreadCleanly) {
  std::mutex mu;
  std::vector<PanicInfo> reports;
  // Runs on whichever thread faults, so it collects under the mutex; the previous hook is put back
  // after the loop.
  const PanicHook previous = set_panic_hook([&](const PanicInfo& info) {
    std::lock_guard lock(mu);
    reports.push_back(info);
  });
  for (const FakeStep step :
       {FakeStep::List, FakeStep::Default, FakeStep::Name, FakeStep::SupportsInput,
        FakeStep::Config, FakeStep::Build, FakeStep::Start}) {
    for (const bool panics : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "step " << int(step) << (panics ? " panic" : " throw"));
      const FakeThrow fault{step, panics, "layer broke"};
      auto host = std::make_shared<FakeHost>();
      // List and Default are host calls, so those faults go on the host. Every other step faults
      // on the device, which gets the fault only when the host has none.
      if (step == FakeStep::List || step == FakeStep::Default) host->throws = fault;
      // The device is queued three bursts at start, so some chunks may exist before a late fault.
      // The checks below accept any count, as long as the file holds exactly those chunks.
      host->default_device = std::make_shared<FakeDevice>(
          FakeDeviceSpec{.name = "Mic",
                         .samples = std::vector<float>(16000, 0.25f),
                         .burst_on_start = 3,
                         .throws = host->throws ? std::nullopt : std::optional(fault)});
      // The default device is also the only listed one, so a named setting finds it through the
      // list and reaches the Name and later steps.
      host->devices = {host->default_device};
      {
        std::lock_guard lock(mu);
        reports.clear();
      }
      // The setting makes the thread list the devices; without it, it asks for the default.
      std::optional<std::string> setting;
      // Only the Default step needs the path without a setting; every other step is reached by
      // listing and matching "Mic".
      if (step != FakeStep::Default) setting = "Mic";
      CaptureRig rig(host, wav(), {.microphone = setting});
      const auto report = rig.report();
      ASSERT_FALSE(report) << *report;
      // "<no report>" is what CaptureRig::report substitutes when the ready channel closes with
      // nothing in it.
      EXPECT_EQ(report.error(), "<no report>");
      rig.join();
      {
        std::lock_guard lock(mu);
        // One fault per run, and it goes through the hook exactly once, whether thrown or
        // panicked.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "layer broke");
      }
      const std::size_t chunks = rig.drain_chunks();
      EXPECT_FALSE(rig.chunks->recv()) << "the chunk channel is closed";
      const auto w = rig.wav();
      // The header's sizes agree with its data: a file of 44 + data bytes and a RIFF size of 36 +
      // data, so the recording was finalised.
      EXPECT_EQ(w.bytes, 44 + w.data) << "the recording is finished when the thread ends";
      EXPECT_EQ(w.riff, 36 + w.data);
      EXPECT_EQ(w.samples.size(), chunks * 1600);
      const auto& log = *host->default_device->log();
      EXPECT_EQ(log.built, log.dropped);
    }
  }
  set_panic_hook(previous);
}

// All of the device's audio is queued before the thread sees the stop flag; none of it is lost.
TEST_F(CaptureThread, StopRightAfterStartStillProcessesQueuedBuffers) {
  // Interleaved stereo of 48 000 frames. Both samples of a frame share the sine through i / 2, and
  // the offsets of -1000 and +1000 cancel in the downmix mean.
  std::vector<std::int16_t> stereo(2 * 48000);
  for (std::size_t i = 0; i < stereo.size(); ++i)
    stereo[i] = std::int16_t(8000 * std::sin(double(i / 2) * 0.05) + (i % 2 ? 1000 : -1000));
  auto host = std::make_shared<FakeHost>();
  // 100 buffers of 480 frames is 48 000 frames, the whole input, all queued the moment the stream
  // starts.
  host->default_device = std::make_shared<FakeDevice>(
      FakeDeviceSpec{.name = "Mic",
                     .config = InputConfig{48000, 2, SampleFormat::I16},
                     .samples = stereo,
                     .buffer_frames = 480,
                     .burst_on_start = 100});
  CaptureRig rig(host, wav(), {.stop_at_start = true});
  ASSERT_TRUE(rig.report());
  rig.join();
  const auto& log = *host->default_device->log();
  // The device handed over all 96 000 interleaved samples before the thread stopped.
  ASSERT_EQ(log.samples, stereo.size());
  // 48 000 frames at 48 kHz give 16 001 output samples: 31 frames of analysis, 10 chunks.
  EXPECT_EQ(rig.frames(), 31u);
  // 10 chunks of 1600 samples take 16 000 of the 16 001 outputs; the one sample left is neither
  // sent nor written.
  EXPECT_EQ(rig.drain_chunks(), 10u);
  EXPECT_FALSE(rig.chunks->recv());
  const auto w = rig.wav();
  // The data size is 10 × 1600 samples × 2 bytes.
  EXPECT_EQ(w.data, 10u * 1600 * 2);
  EXPECT_EQ(w.samples.size(), 10u * 1600);
}

TEST_F(CaptureThread, RunsUntilStoppedAndFeedsTheSession) {
  auto host = std::make_shared<FakeHost>();
  host->default_device = std::make_shared<FakeDevice>(
      FakeDeviceSpec{.name = "Mic",
                     .config = InputConfig{16000, 1, SampleFormat::F32},
                     .samples = std::vector<float>(16000 * 60, 0.5f),
                     .speed = 20});
  CaptureRig rig(host, wav());
  ASSERT_EQ(rig.report().value(), "Mic");
  // Waits for at least three chunks while the stop flag is still clear, so the thread is shown to
  // keep running on its own.
  ASSERT_TRUE(eventually([&] { return rig.drain_chunks() >= 3; }));
  EXPECT_FALSE(rig.ended);
  // stop sets the flag and joins, so the drain below also takes the chunks sent after the last
  // poll.
  rig.stop();
  EXPECT_EQ(host->default_device->log()->dropped, 1);
  EXPECT_EQ(rig.wav().samples.size(), rig.drain_chunks() * 1600);
  // 0.5 × 32767 = 16383.5, truncated to 16383 by the sample conversion.
  EXPECT_EQ(rig.taken().back().samples.back(), 16383);  // 0.5 in the chunks
}

TEST_F(CaptureThread, AStreamErrorIsPrintedAndCaptureGoesOn) {
  auto host = std::make_shared<FakeHost>();
  host->default_device =
      std::make_shared<FakeDevice>(FakeDeviceSpec{.name = "Mic",
                                                  .samples = std::vector<float>(3200, 0.1f),
                                                  .stream_error = "Device unplugged"});
  ::testing::internal::CaptureStderr();
  CaptureRig rig(host, wav());
  ASSERT_TRUE(rig.report());
  ASSERT_TRUE(eventually([&] { return rig.drain_chunks() == 2; }));
  // Gives the thread time to end on the error if it were going to; it must still be running
  // afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(rig.ended);
  rig.stop();
  // The error is printed once, as one line, and capture goes on after it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "microphone stream error: Device unplugged\n");
}

// Each outage is told once, with the microphone's name, and its end when audio comes again; the
// audio after it goes on into the chunks and the recording.
TEST_F(CaptureThread, AnOutageIsToldOnceAndItsEndWhenAudioComesAgain) {
  auto host = std::make_shared<FakeHost>();
  host->default_device =
      std::make_shared<FakeDevice>(FakeDeviceSpec{.name = "Mic",
                                                  .samples = std::vector<float>(3200, 0.1f),
                                                  .stream_error = "Device unplugged",
                                                  .resumes = 2});
  std::mutex mu;
  std::vector<std::string> told;
  // Both watch callbacks may run off the test thread, so entries are appended under the mutex.
  auto note = [&](std::string what) {
    std::lock_guard lock(mu);
    told.push_back(std::move(what));
  };
  // The first callback is told of a loss with the name and the error text, the second of the
  // return with the name.
  MicrophoneWatch watch{
      [&](const std::string& name, const std::string& text) { note(name + " lost: " + text); },
      [&](const std::string& name) { note(name + " back"); }};
  ::testing::internal::CaptureStderr();
  CaptureRig rig(host, wav(), {.watch = std::move(watch)});
  ASSERT_TRUE(rig.report());
  ASSERT_TRUE(eventually([&] { return rig.drain_chunks() == 6; }));
  rig.stop();
  // Besides the watch, each outage still prints its one error line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "microphone stream error: Device unplugged\n"
            "microphone stream error: Device unplugged\n");
  std::lock_guard lock(mu);
  EXPECT_EQ(told, (std::vector<std::string>{"Mic lost: Device unplugged", "Mic back",
                                            "Mic lost: Device unplugged", "Mic back"}));
  // The audio after each return reaches the recording: 6 chunks of 1600 samples.
  EXPECT_EQ(rig.wav().samples.size(), 6u * 1600);
}

// Nobody waits for the report any more, so nobody will set the stop flag: the thread stops itself.
TEST_F(CaptureThread, AnUndeliverableReportCountsAsAStop) {
  auto host = std::make_shared<FakeHost>();
  host->default_device = device("Mic");
  // The report's receiver is dropped before the thread starts, so sending the report fails.
  CaptureRig rig(host, wav(), {.nobody_waits = true});
  rig.join();
  // The flag stays clear: the thread ended on the failed send itself, and nothing set the stop.
  EXPECT_FALSE(rig.stop_flag->load());
  EXPECT_EQ(host->default_device->log()->dropped, 1);
  const auto w = rig.wav();
  // The stream was released and the recording finalised, with a RIFF size of 36 + data.
  EXPECT_EQ(w.riff, 36 + w.data);
}

}  // namespace
}  // namespace lirra
