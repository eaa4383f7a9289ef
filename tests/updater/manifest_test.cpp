/*
 * Tests parse_manifest, which reads a release manifest's JSON and keeps only the entry for the
 * platform it is given, and is_rfc3339, which checks publication dates. Each refusal carries a
 * fixed prefix, the reason and the position where reading stopped.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace lirra::updater {
namespace {

TEST(Manifest, ReadsThisPlatformsEntryAndSkipsTheRest) {
  // The unknown extra field and the windows entry with a non-HTTPS address are both ignored: only
  // the linux-x86_64 entry is checked and read.
  const std::string text =
      R"({"version":"0.2.0-rc.1","notes":"Faster \u00e9","pub_date":"2025-03-01T12:00:00Z",
    "extra":[1,2],"platforms":{"windows-x86_64":{"url":"ftp://elsewhere"},
    "linux-x86_64":{"url":"https://h/lirra.run","signature":"c2ln","size":3}}})";
  auto r = parse_manifest(text, "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "0.2.0-rc.1");
  EXPECT_EQ(r->semver.pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(r->notes, "Faster \xc3\xa9");
  EXPECT_EQ(r->pub_date, "2025-03-01T12:00:00Z");
  ASSERT_TRUE(r->installer);
  EXPECT_EQ(r->installer->url, "https://h/lirra.run");
  EXPECT_EQ(r->installer->signature, "c2ln");

  // A null notes field reads as absent, and an empty platforms object parses without error but
  // yields no installer.
  auto bare = parse_manifest(R"({"version":"1.0.0","notes":null,"platforms":{}})", "linux-x86_64");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
  EXPECT_FALSE(bare->installer);
}

TEST(Manifest, MalformedManifestsAreRefusedWithWhereAndWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The column is where the reader stood. For the bad version `0.2` it is 16, the length of
  // {"version":"0.2", so it lands just past the offending value.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct Release at line 1 column 0"},
      {R"({"platforms":{}})", "missing field `version` at line 1 column 16"},
      {R"({"version":"0.2.0"})", "missing field `platforms` at line 1 column 19"},
      {R"({"version":"0.2","platforms":{}})", "invalid semantic version `0.2` at line 1 column 16"},
      {R"({"version":2,"platforms":{}})",
       "invalid type: integer `2`, expected a string at line 1 column 12"},
      {R"({"version":"1.0.0","version":"1.0.0","platforms":{}})",
       "duplicate field `version` at line 1 column 28"},
      {R"({"version":"1.0.0","pub_date":"yesterday","platforms":{}})",
       "invalid RFC 3339 date-time `yesterday` at line 1 column 41"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "missing field `url` at line 1 column 64"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"http://h/i"}}})",
       "installer address `http://h/i` is not HTTPS at line 1 column 66"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/a"},"linux-x86_64":{"url":"https://h/b"}}})",
       "duplicate field `linux-x86_64` at line 1 column 83"},
      {R"({"version":"1.0.0","platforms":{}} x)", "trailing characters at line 1 column 36"},
  };
  for (const auto& c : cases) {
    auto r = parse_manifest(c.text, "linux-x86_64");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), std::string("malformed release manifest: ") + c.error) << c.text;
  }
}

TEST(Manifest, PublicationDatesAreRfc3339DateTimes) {
  // Lower-case t and z, a leap second (60) and a leap day in 2024 pass. 2025-02-29, hour 24, a
  // missing offset, an empty fraction and an offset without its colon fail.
  for (const char* good :
       {"2025-03-01T12:00:00Z", "2024-02-29t23:59:60z", "2025-03-01T12:00:00.123Z",
        "2025-12-31T00:00:00+05:30", "2025-01-01T00:00:00-00:00"})
    EXPECT_TRUE(is_rfc3339(good)) << good;
  for (const char* bad :
       {"2025-03-01", "2025-03-01 12:00:00Z", "2025-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
        "2025-03-01T24:00:00Z", "2025-03-01T12:00:00", "2025-03-01T12:00:00.Z",
        "2025-03-01T12:00:00+0530", "2025-03-01T12:00:00Zjunk", "25-03-01T12:00:00Z"})
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace lirra::updater
