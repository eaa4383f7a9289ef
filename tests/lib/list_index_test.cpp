/*
 * Checks the session list's index codec. encode_index writes entries for one sessions folder, and
 * decode_index returns them only when every byte, the trailing 8-byte checksum and the folder all
 * match. with_checksum rebuilds a valid checksum over an altered body, so the later cases get past
 * the checksum and test the checks on format, scoring version, entry count, flags and field
 * values. Every refusal is checked as an empty result, never as a partial list.
 */
#include "lib/list_index.h"

#include <gtest/gtest.h>

#include <cmath>

#include "insights/insights.h"

namespace lirra {
namespace {

constexpr std::string_view kFolder = "/home/a/.local/share/ca.ostrel.lirra/sessions";

// The three entries are a full item with a non-ASCII title, an item whose optionals are all empty,
// and an id with no item. The stamps hold -1 and values past 32 bits, so each stamp field must
// round-trip at full width.
std::vector<IndexEntry> entries() {
  SessionListItem full{
      "1700000000", "Stand-up “weekly”", 1700000000, 1800.5, 1200.25, 148, 54, 2.7, 81, false};
  SessionListItem bare{"5", std::nullopt, 5, 0, 0, std::nullopt, 0, 0, std::nullopt, false};
  return {{"1700000000", {12, 34567, -1, 1'700'000'000'123'456'789}, full},
          {"5", {13, 2, 1'600'000'000'000'000'000, 0}, bare},
          {"0099", {14, 1, 3, 4}, std::nullopt}};  // a file that is no record
}

std::string with_checksum(std::string body) {
  const std::uint64_t sum = index_checksum(body);
  // Appends the sum low byte first, the same order as the last 8 bytes encode_index writes; the
  // first assertion after the body is cut relies on this.
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<char>(sum >> (8 * i)));
  return body;
}

TEST(ListIndex, ReadsBackWhatItWrote) {
  for (const auto& saved : {entries(), std::vector<IndexEntry>{}}) {
    const std::string bytes = encode_index(kFolder, saved);
    const auto read = decode_index(bytes, kFolder);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, saved);
  }
}

TEST(ListIndex, AnyDamageOrAnotherOriginRefusesTheWhole) {
  const std::string bytes = encode_index(kFolder, entries());
  // Every proper prefix is refused, including the empty string.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(decode_index(bytes.substr(0, n), kFolder)) << "cut at " << n;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    // A single flipped bit anywhere is refused, including in the checksum bytes.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
    EXPECT_FALSE(decode_index(flipped, kFolder)) << "byte " << i;
  }
  EXPECT_FALSE(decode_index(bytes + "x", kFolder));
  EXPECT_FALSE(decode_index(bytes, "/home/b/.local/share/ca.ostrel.lirra/sessions"));

  // Whole and well summed, but not what a listing of this program could have saved.
  const std::string body = bytes.substr(0, bytes.size() - 8);
  const auto patched = [&](std::size_t at, std::string_view with) {
    std::string b = body;
    b.replace(at, with.size(), with);
    return with_checksum(b);
  };
  ASSERT_TRUE(decode_index(with_checksum(body), kFolder));
  // Body offsets: 8 leading bytes, the format at 8, the scoring version at 12, a 4-byte field and
  // the folder text, then the 4-byte entry count right before the first id.
  const std::size_t first_id = 8 + 4 + 4 + 4 + kFolder.size() + 4;
  // After first_id come a 4-byte field, the 10 bytes of "1700000000" and four 8-byte stamp values,
  // and then the flag byte.
  const std::size_t first_flags = first_id + 4 + 10 + 32;
  struct Case {
    const char* what;
    std::size_t at;
    std::string with;
  } cases[] = {
      {"another format", 8, std::string("\x02\0\0\0", 4)},
      {"another scoring version", 12,
       std::string{static_cast<char>(kScoreVersion + 1), '\0', '\0', '\0'}},
      {"more entries than bytes", first_id - 4, std::string("\xff\xff\0\0", 4)},
      {"an unknown flag", first_flags, "\x1f"},
  };
  // Each patched body is re-summed, so only the check on meaning can refuse it.
  for (const Case& c : cases) EXPECT_FALSE(decode_index(patched(c.at, c.with), kFolder)) << c.what;

  // Values no record gives, written as they are.
  const std::vector<std::pair<const char*, void (*)(std::vector<IndexEntry>&)>> values = {
      {"one id twice", [](std::vector<IndexEntry>& e) { e[1].id = e[0].id; }},
      {"a score above 100", [](std::vector<IndexEntry>& e) { e[0].item->score = 101; }},
      {"a duration that is no number",
       [](std::vector<IndexEntry>& e) { e[0].item->duration_secs = NAN; }},
      {"a title that is no text", [](std::vector<IndexEntry>& e) { e[0].item->title = "\xff"; }},
      {"an empty id", [](std::vector<IndexEntry>& e) { e[2].id = ""; }},
  };
  // The encoder writes these values as given, and the decoder must refuse each one.
  for (const auto& [what, change] : values) {
    std::vector<IndexEntry> e = entries();
    change(e);
    EXPECT_FALSE(decode_index(encode_index(kFolder, e), kFolder)) << what;
  }
}

}  // namespace
}  // namespace lirra
