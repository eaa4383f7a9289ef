// Turning the service's word objects into `Word`s (trimmed, lower-cased, filler flag) and the
// JSON payloads of the transcript and error events.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deepgram/result_message.h"
#include "store/record.h"

namespace lirra::deepgram {

inline constexpr std::array<std::string_view, 10> FILLER_SOUNDS = {
    "um", "uh", "er", "ah", "mm", "umm", "uhh", "uhm", "erm", "hmm"};

// Leading and trailing characters that are neither Alphabetic nor numeric (Nd, Nl, No) removed,
// then the full Unicode lower-case mapping.
std::string normalize_word(std::string_view raw);
bool is_filler(std::string_view word);
Word build_word(const RawWord& raw);
std::vector<Word> build_words(const std::vector<RawWord>& raw);

// `TranscriptUpdate`: {"words":[...],"is_final":bool}
std::string transcript_payload(std::span<const Word> words, bool is_final);
// The JSON string "Transcription stopped: {failure}".
std::string error_payload(std::string_view failure);

}  // namespace lirra::deepgram
