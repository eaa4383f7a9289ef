// The speech service's text messages: never a crash, and only a "Results" message is one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "deepgram/result_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = lirra::deepgram::read_result_message(text);
  if (message && text.find("Results") == std::string_view::npos) std::abort();
  return 0;
}
