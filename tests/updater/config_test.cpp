/*
 * Tests the updater's configuration. The built-in product settings must parse, name one HTTPS
 * endpoint ending in latest.json, carry a public key that base64-decodes into a parsable key file,
 * and ask for a passive install. The JSON form must read several endpoints and an install mode. A
 * bad install mode or a missing field must give the exact error text.
 */
#include "updater/config.h"

#include <gtest/gtest.h>

#include "updater/minisign.h"

namespace lirra::updater {
namespace {

TEST(UpdaterConfig, TheProductSettingsAreUsable) {
  auto config = product_updater_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->current_version, "0.1.2");
  ASSERT_EQ(config->endpoints.size(), 1u);
  EXPECT_TRUE(config->endpoints[0].starts_with("https://")) << config->endpoints[0];
  EXPECT_TRUE(config->endpoints[0].ends_with("/downloads/latest.json")) << config->endpoints[0];
  // Only the length of 152 characters is checked here; the content is checked by decoding and
  // parsing it below.
  EXPECT_EQ(config->pubkey.size(), 152u);
  auto key_file = base64_decode(config->pubkey);
  ASSERT_TRUE(key_file);
  EXPECT_TRUE(parse_public_key(*key_file)) << *key_file;
  EXPECT_EQ(install_argument(config->install_mode), "--passive");
}

TEST(UpdaterConfig, ReadsTheConfigFileForm) {
  auto config = parse_updater_config(
      R"({"endpoints":["https://a/latest.json","https://b/latest.json"],"pubkey":"k","install_mode":"quiet"})",
      "1.0.0");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->endpoints,
            (std::vector<std::string>{"https://a/latest.json", "https://b/latest.json"}));
  EXPECT_EQ(config->pubkey, "k");
  EXPECT_EQ(install_argument(config->install_mode), "--quiet");

  // The expected messages carry the line and column where parsing stopped, so editing the JSON in
  // these cases also changes the expected text.
  EXPECT_EQ(parse_updater_config(R"({"endpoints":[],"pubkey":"k","install_mode":"loud"})", "1.0.0")
                .error(),
            "invalid updater configuration: invalid value: string \"loud\", expected one of "
            "`passive`, `basicUi`, `quiet` at line 1 column 50");
  // Both pubkey and install_mode are absent here, and the message names pubkey only.
  EXPECT_EQ(parse_updater_config(R"({"endpoints":[]})", "1.0.0").error(),
            "invalid updater configuration: missing field `pubkey` at line 1 column 16");
}

}  // namespace
}  // namespace lirra::updater
