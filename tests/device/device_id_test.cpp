/*
 * Tests device_id_from_text and device_id. The id is 64 lowercase hex characters and is found
 * inside surrounding white space and text, but empty, all-white-space or short-piece input is
 * refused. Fixed inputs must give fixed hashes, and device_id must hand back one cached object.
 */
#include <gtest/gtest.h>

#include "device/device_id.h"

namespace lirra {
namespace {

TEST(DeviceId, FindsTheIdAmongWhiteSpaceAndRefusesShortPieces) {
  const std::string guid = "4c4c4544-0042-3510-8052-b4c04f4e4d32";
  const auto expected = device_id_from_text(guid);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->size(), 64u);
  EXPECT_EQ(expected->find_first_not_of("0123456789abcdef"), std::string::npos);
  struct Case {
    std::string text;
    bool found;
  };
  // Every found case must equal the bare guid's id, which shows that only the guid, and none of
  // the text around it, feeds the hash.
  const Case cases[] = {
      {guid + "\n", true},
      {"\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n    MachineGuid    REG_SZ   "
       " " +
           guid + "\r\n\r\n",
       true},
      {"  \t" + guid + "\xe2\x80\x83", true},  // an em space is white space too
      {"", false},
      {" \n\t ", false},
      {"abc 1234567", false},
  };
  for (const Case& c : cases) {
    const auto id = device_id_from_text(c.text);
    EXPECT_EQ(id.has_value(), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(id, expected) << c.text;
    }
  }
  // SHA-256 of "lirra-device-v1:12345678".
  EXPECT_EQ(device_id_from_text("12345678"),
            "251c05963885360ea9d14a287567ad6f96b8dd90077f88f7ea7d9b0a73d3a2f7");
  // Invalid UTF-8 takes part as U+FFFD, it is not dropped.
  EXPECT_EQ(device_id_from_text("1234567\xff"), device_id_from_text("1234567\xef\xbf\xbd"));
}

TEST(DeviceId, CachedAnswerIsStable) {
  // Comparing addresses rather than values shows that both calls return the same object.
  EXPECT_EQ(&device_id(), &device_id());
}

}  // namespace
}  // namespace lirra
