// Reading the service's text messages: only a JSON object whose `type` is exactly "Results" is a
// result message; from it the finality and the first alternative's words, every field with its
// default when missing or of another type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirra::deepgram {

struct RawWord {
  std::string word;                       // empty when missing
  std::optional<std::string> punctuated;  // none when missing or no string
  double start = 0;
  double end = 0;
  bool operator==(const RawWord&) const = default;
};

struct ResultMessage {
  bool is_final = false;
  std::vector<RawWord> words;
};

// None for anything that is not a result message (not JSON, no object, another type).
std::optional<ResultMessage> read_result_message(std::string_view text);

}  // namespace lirra::deepgram
