/*
 * Parses one service text message with a streaming JSON reader, descending from the object to the
 * channel, its alternatives and their words, and keeping only the fields a result needs. At each
 * level a read_struct key callback either reads a known member, when its value starts like the
 * expected JSON type, or skips it. Unknown members and values of the wrong type are skipped but
 * must still be well-formed. Unless the outer read succeeds and the type is "Results", nothing is
 * returned.
 */
#include "deepgram/result_message.h"

#include <utility>

#include "json/reader.h"

namespace lirra::deepgram {

using json::Reader;

namespace {

// Reads the member's value with read when it starts like that type, else skips it; a repeated
// key overwrites, as in a parsed JSON object.
template <class F>
bool read_if(Reader& r, bool (*starts)(int), F&& read) {
  if (!r.member_value()) return false;
  // The choice rests on the first non-space character: "start":"1.5" begins with a quote, not a
  // digit, so the value is skipped and start stays 0.
  return starts(r.peek_nonspace()) ? read() : r.skip_value();
}

template <class F>
bool element_if(Reader& r, bool (*starts)(int), F&& read) {
  return starts(r.peek_nonspace()) ? read() : r.skip_value();
}

bool is_object(int c) {
  return c == '{';
}
bool is_array(int c) {
  return c == '[';
}
bool is_string(int c) {
  return c == '"';
}
bool is_number(int c) {
  return c == '-' || (c >= '0' && c <= '9');
}
bool is_bool(int c) {
  return c == 't' || c == 'f';
}

bool read_word_object(Reader& r, RawWord& w) {
  w = RawWord{};
  return r.read_struct(
      "",
      [&](std::string_view key) {
        if (key == "word") {
          // Cleared before reading, so a repeated key whose later value is not a string ends as
          // empty instead of keeping the earlier string.
          w.word.clear();
          return read_if(r, is_string, [&] { return r.read_string(w.word); });
        }
        if (key == "punctuated_word") {
          w.punctuated.reset();
          return read_if(r, is_string, [&] { return r.read_string(w.punctuated.emplace()); });
        }
        if (key == "start" || key == "end") {
          double& t = key == "start" ? w.start : w.end;
          t = 0;
          return read_if(r, is_number, [&] { return r.read_f64(t); });
        }
        return r.skip_member();
      },
      [] { return true; });
}

bool read_words(Reader& r, std::vector<RawWord>& words) {
  words.clear();
  return r.read_array([&] {
    // The element is appended before its type is checked, so a non-object entry such as a number
    // still yields a default RawWord in the list.
    RawWord& w = words.emplace_back();
    return element_if(r, is_object, [&] { return read_word_object(r, w); });
  });
}

// The first alternative's words; later alternatives are only checked for well-formed JSON.
bool read_alternatives(Reader& r, std::vector<RawWord>& words) {
  words.clear();
  bool first = true;
  return r.read_array([&] {
    // exchange returns the old flag and clears it, so only the first element reaches the reader.
    if (!std::exchange(first, false)) return r.skip_value();
    return element_if(r, is_object, [&] {
      return r.read_struct(
          "",
          [&](std::string_view key) {
            if (key != "words") return r.skip_member();
            words.clear();
            return read_if(r, is_array, [&] { return read_words(r, words); });
          },
          [] { return true; });
    });
  });
}

bool read_channel(Reader& r, std::vector<RawWord>& words) {
  return r.read_struct(
      "",
      [&](std::string_view key) {
        if (key != "alternatives") return r.skip_member();
        words.clear();
        return read_if(r, is_array, [&] { return read_alternatives(r, words); });
      },
      [] { return true; });
}

}  // namespace

std::optional<ResultMessage> read_result_message(std::string_view text) {
  Reader r(text);
  // A text that does not start with '{' after spaces is refused at once, without parsing.
  if (r.peek_nonspace() != '{') return std::nullopt;
  ResultMessage msg;
  std::optional<std::string> type;
  const bool parsed = r.read_struct(
      "",
      [&](std::string_view key) {
        if (key == "type") {
          type.reset();
          return read_if(r, is_string, [&] { return r.read_string(type.emplace()); });
        }
        if (key == "is_final") {
          msg.is_final = false;
          return read_if(r, is_bool, [&] { return r.read_bool(msg.is_final); });
        }
        if (key == "channel") {
          msg.words.clear();
          return read_if(r, is_object, [&] { return read_channel(r, msg.words); });
        }
        return r.skip_member();
      },
      [] { return true; });
  // The type is checked only after the whole object is read, so a "type" member may come anywhere,
  // and the last one wins.
  if (!parsed || !r.finish() || type != "Results") return std::nullopt;
  return msg;
}

}  // namespace lirra::deepgram
