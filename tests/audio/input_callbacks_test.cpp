// The data callbacks' downmix and conversions, the error line, and the device names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/input_callbacks.h"
#include "audio/input_devices.h"
#include "support/fake_capture.h"

namespace lirra {
namespace {

// Feeds one buffer to a data callback and collects every list it sent on the channel.
template <class T, class F>
std::vector<MonoBuffer> run(F callback, std::vector<T> data, std::size_t channels) {
  auto [tx, rx] = make_channel<MonoBuffer>();
  callback(std::span<const T>(data), channels, tx);
  // Dropping the sender closes the channel, so the loop below ends after the queued lists.
  tx.reset();
  std::vector<MonoBuffer> got;
  while (auto b = rx.recv()) got.push_back(std::move(*b));
  return got;
}

TEST(InputCallbacks, ConvertEachFormatAndAverageFramesInChannelOrder) {
  struct Case {
    const char* what;
    std::vector<MonoBuffer> got;
    MonoBuffer expected;
  };
  // Worked values. Unsigned 49152 lies 16384 above the 32768 midpoint, giving 0.5. (0.5 + -0.25) /
  // 2 = 0.125. For three channels over five values, the short last frame (0.25, 0.5) is averaged
  // over its own two samples, giving 0.375. Channel count zero is treated as one.
  const Case cases[] = {
      {"i16 extremes",
       run<std::int16_t>(on_input_i16, {-32768, 32767, 0, 16384}, 1),
       {-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}},
      {"u16 extremes",
       run<std::uint16_t>(on_input_u16, {0, 65535, 32768, 49152}, 1),
       {-1.0f, 32767.0f / 32768.0f, 0.0f, 0.5f}},
      {"i32 extremes",
       run<std::int32_t>(on_input_i32, {std::numeric_limits<std::int32_t>::min(), 1 << 30}, 1),
       {-1.0f, 0.5f}},
      {"i32 rounds to the nearest float", run<std::int32_t>(on_input_i32, {2147483647}, 1), {1.0f}},
      {"stereo means", run<float>(on_input_f32, {0.5f, -0.25f, 1.0f, 1.0f}, 2), {0.125f, 1.0f}},
      {"stereo i16", run<std::int16_t>(on_input_i16, {-32768, 16384}, 2), {-0.25f}},
      {"short last frame",
       run<float>(on_input_f32, {0.25f, 0.75f, 0.5f, 0.25f, 0.5f}, 3),
       {0.5f, 0.375f}},
      {"no channels counts as one", run<float>(on_input_f32, {0.25f, 0.5f}, 0), {0.25f, 0.5f}},
      {"an empty buffer sends an empty list", run<float>(on_input_f32, {}, 2), {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.got.size(), 1u) << c.what;  // one list per buffer
    EXPECT_EQ(c.got[0], c.expected) << c.what;
  }
}

// The frame sum starts at negative zero, so a frame of two -0.0 stays -0.0, while -0.0 + 0.0 gives
// +0.0.
TEST(InputCallbacks, SumsStartFromNegativeZero) {
  const auto negative = run<float>(on_input_f32, {-0.0f, -0.0f}, 2);
  EXPECT_TRUE(std::signbit(negative.at(0).at(0)));
  const auto mixed = run<float>(on_input_f32, {-0.0f, 0.0f}, 2);
  EXPECT_FALSE(std::signbit(mixed.at(0).at(0)));
}

TEST(InputCallbacks, AClosedChannelDropsTheList) {
  // The receiver is dropped before any send, so the callback sends into a closed channel.
  auto [tx, rx] = make_channel<MonoBuffer>();
  { auto gone = std::move(rx); }
  const std::vector<std::int16_t> data = {1, 2, 3};
  on_input_i16(data, 1, tx);  // must neither block nor fail
  SUCCEED();
}

TEST(InputCallbacks, StreamErrorIsOneLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  on_stream_error(StreamError{"The input stream failed: Entity killed"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "microphone stream error: The input stream failed: Entity killed\n");
}

TEST(InputDeviceNames, SkipsUnreadableNamesAndKeepsOrderAndDuplicates) {
  using testing::FakeDevice;
  const InputDevices devices = {
      std::make_shared<FakeDevice>(testing::FakeDeviceSpec{.name = "USB Headset"}),
      std::make_shared<FakeDevice>(testing::FakeDeviceSpec{.name = std::nullopt}),
      std::make_shared<FakeDevice>(testing::FakeDeviceSpec{.name = "Array"}),
      std::make_shared<FakeDevice>(testing::FakeDeviceSpec{.name = "USB Headset"}),
  };
  // Entries with no readable name are left out; the order and repeated names are kept, and an
  // empty list gives an empty result.
  EXPECT_EQ(input_device_names(devices),
            (std::vector<std::string>{"USB Headset", "Array", "USB Headset"}));
  EXPECT_TRUE(input_device_names({}).empty());
}

}  // namespace
}  // namespace lirra
