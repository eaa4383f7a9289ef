/*
 * Converts parsed word objects into stored Words and builds the event payloads with a JSON writer.
 * A word's display text is its punctuated form when present. Its key form is trimmed to
 * alphanumeric characters and lower-cased with ICU, and that key form decides the filler flag.
 */
#include "deepgram/words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "json/writer.h"

namespace lirra::deepgram {

namespace {

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// The byte range from the first to the last alphanumeric character. The text comes from the JSON
// reader, so it is valid UTF-8.
std::string_view trim(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  int32_t begin = -1;
  int32_t end = 0;
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    // U8_NEXT advances i and sets c negative for an ill-formed sequence, so such a sequence never
    // starts or ends the kept range.
    U8_NEXT(p, i, n, c);
    if (c >= 0 && is_alphanumeric(c)) {
      if (begin < 0) begin = at;
      // end is the byte offset just past the last alphanumeric character: "(hello!)" gives begin 1
      // and end 6, which keeps "hello".
      end = i;
    }
  }
  // A word with no alphanumeric character, such as "--", normalizes to empty.
  if (begin < 0) return {};
  return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

std::string normalize_word(std::string_view raw) {
  const std::string_view kept = trim(raw);
  if (kept.empty()) return {};
  // The root locale gives the standard mapping, final sigma included.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(kept.data(), static_cast<int32_t>(kept.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_filler(std::string_view word) {
  return std::find(FILLER_SOUNDS.begin(), FILLER_SOUNDS.end(), word) != FILLER_SOUNDS.end();
}

Word build_word(const RawWord& raw) {
  Word w;
  w.word = normalize_word(raw.word);
  w.text = raw.punctuated ? *raw.punctuated : raw.word;
  w.start = raw.start;
  w.end = raw.end;
  // Matched after normalization, so "Um," becomes "um" once its comma is trimmed and its letters
  // lower-cased, and it counts as a filler.
  w.filler = is_filler(w.word);
  return w;
}

std::vector<Word> build_words(const std::vector<RawWord>& raw) {
  std::vector<Word> out;
  out.reserve(raw.size());
  for (const RawWord& r : raw) out.push_back(build_word(r));
  return out;
}

std::string transcript_payload(std::span<const Word> words, bool is_final) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("words");
  write_words(w, words);
  w.key("is_final").boolean(is_final).end_object();
  return out;
}

std::string error_payload(std::string_view failure) {
  // The prefixed failure text is written as a single JSON string value.
  std::string text = "Transcription stopped: ";
  text += failure;
  std::string out;
  json::write_string(out, text);
  return out;
}

}  // namespace lirra::deepgram
