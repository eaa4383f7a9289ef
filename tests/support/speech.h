// Real speech for tests and benchmarks: text rendered by espeak-ng, converted by sox to raw signed
// 16-bit little-endian samples at the asked rate and channel count.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace lirra::testing {

// Writes the text to a file in a fresh temporary folder, then runs espeak-ng and sox through the
// shell and reads the raw file back. It removes the folder and throws when either tool failed or
// produced no bytes. With several channels the samples come interleaved, as sox writes them.
inline std::vector<std::int16_t> render_speech(const std::string& text, int rate, int channels,
                                               const std::string& voice = "en") {
  char tmpl[] = "/tmp/lirra-speech-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = tmpl;
  // The text reaches espeak-ng through a file rather than the command line, so its quotes and
  // spaces need no escaping. The voice and paths are only wrapped in single quotes.
  std::ofstream(dir / "text.txt") << text;
  const std::string cmd = "espeak-ng -v '" + voice + "' -w '" + (dir / "s.wav").string() +
                          "' -f '" + (dir / "text.txt").string() + "' && sox '" +
                          (dir / "s.wav").string() + "' -t raw -r " + std::to_string(rate) +
                          " -e signed -b 16 -c " + std::to_string(channels) + " -L '" +
                          (dir / "s.raw").string() + "'";
  // Because the tools are joined with &&, sox runs only after espeak-ng succeeds. A failure in
  // either gives a non-zero rc.
  const int rc = std::system(cmd.c_str());
  std::ifstream in(dir / "s.raw", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The folder is removed before the result is checked, so a failed render leaves nothing behind.
  std::filesystem::remove_all(dir);
  if (rc != 0 || bytes.empty()) throw std::runtime_error("could not render speech: " + cmd);
  // An odd trailing byte is dropped by the division. Each sample is built low byte first: bytes
  // 0x34, 0x12 give 0x1234 = 4660, and 0xFF, 0xFF give -1 after the cast.
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

// A few minutes of varied English prose for espeak-ng, repeated to taste.
inline constexpr const char* kSpeechText =
    "Good morning everyone, and thank you for joining this call on such short notice. "
    "Today I would like to walk you through the results of the last quarter, the changes we "
    "made to the onboarding process, and the plans we have for the coming months. "
    "First, the numbers. Revenue grew by eleven percent, which is slightly above what we "
    "expected, mostly thanks to the new subscription tier. Churn went down a little. "
    "Second, onboarding. We shortened the setup from seven steps to four, and the share of "
    "people who finish it rose from sixty to seventy eight percent. "
    "Finally, the plans. We will hire two more engineers, rebuild the reporting pages, and "
    "run a small pilot with three customers in the spring. Are there any questions so far? ";

}  // namespace lirra::testing
