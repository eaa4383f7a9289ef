#include <gtest/gtest.h>

#include "lib/command_args.h"

namespace lirra {
namespace {

CommandArgs args(const char* json) {
  auto a = CommandArgs::from_json(json);
  EXPECT_TRUE(a.ok()) << a.error();
  return std::move(a).value();
}

TEST(CommandArgs, KindsAndTheirTexts) {
  EXPECT_EQ(*args(R"({"paused":true,"extra":1})").required_bool("set_paused", "paused"), true);
  EXPECT_EQ(args(R"({"paused":"yes"})").required_bool("set_paused", "paused").error(),
            "invalid args `paused` for command `set_paused`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(args("{}").required_bool("set_paused", "paused").error(),
            "invalid args `paused` for command `set_paused`: command set_paused missing required "
            "key paused");
  EXPECT_EQ(args(R"({"id":null})").required_text("get_session", "id").error(),
            "invalid args `id` for command `get_session`: invalid type: null, expected a string");
  EXPECT_EQ(CommandArgs::from_bytes().required_text("get_session", "id").error(),
            "invalid args `id` for command `get_session`: command get_session expected a value for "
            "key id but the IPC call used a bytes payload");

  struct Case {
    const char* json;
    std::optional<std::string> value;
  };
  for (const Case& c : {Case{"{}", std::nullopt}, Case{R"({"source":null})", std::nullopt},
                        Case{R"({"source":"practice"})", "practice"}, Case{"5", std::nullopt}}) {
    auto v = args(c.json).optional_text("start_session", "source");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(*v, c.value) << c.json;
  }
  EXPECT_FALSE(args(R"({"source":7})").optional_text("start_session", "source").ok());
  EXPECT_FALSE(CommandArgs::from_json(R"({"a":)").ok());
}

TEST(CommandArgs, RectsAcceptBothFormsAndRejectWhole) {
  auto rects = args(R"({"rects":[{"x":1,"y":2,"w":30.5,"h":4,"z":9},[0,0,10,10]]})")
                   .rects("set_hit_rects", "rects");
  ASSERT_TRUE(rects.ok()) << rects.error();
  EXPECT_EQ(*rects, (std::vector<HitRect>{{1, 2, 30.5, 4}, {0, 0, 10, 10}}));
  for (const char* bad : {R"({"rects":[[1,2,3]]})", R"({"rects":[[0,0,1,1],[1,2,3,4,5]]})",
                          R"({"rects":[{"x":1,"x":1,"y":2,"w":3,"h":4}]})",
                          R"({"rects":[{"x":"1","y":2,"w":3,"h":4}]})", R"({"rects":null})"}) {
    auto r = args(bad).rects("set_hit_rects", "rects");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("invalid args `rects` for command `set_hit_rects`: ", 0), 0u)
        << r.error();
  }
}

TEST(CommandArgs, SettingsObject) {
  auto s = args(R"({"settings":{"language":"fr","retention_days":null}})")
               .settings("save_settings", "settings");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->language, "fr");
  EXPECT_FALSE(s->retention_days);
  EXPECT_EQ(args(R"({"settings":null})").settings("save_settings", "settings").error(),
            "invalid args `settings` for command `save_settings`: invalid type: null, expected "
            "struct Settings");
}

}  // namespace
}  // namespace lirra
