/*
 * Checks the helpers that pull one named argument out of a shell command's JSON payload. Each
 * helper takes an Invoke and a key and returns a result that holds either the value or an error
 * text. Every error text starts with "invalid args `key` for command `name`: " followed by the
 * reader's message or a message about the payload. Optional helpers treat an absent key and a null
 * value alike, and the rectangle helpers accept HitRect objects and four-element arrays.
 */
#include <gtest/gtest.h>

#include "lib/command_args.h"

namespace lirra {
namespace {

// Builds an Invoke whose payload holds the given JSON text. The payload kind is left at its
// default, which the bytes case below overrides.
shell::Invoke call(const char* command, const char* json) {
  shell::Invoke c;
  c.command = command;
  c.payload.data = json;
  return c;
}

TEST(CommandArgs, KindsAndTheirTexts) {
  // Keys other than the one asked for are ignored, as "extra" is here.
  EXPECT_EQ(*bool_arg(call("set_paused", R"({"paused":true,"extra":1})"), "paused"), true);
  EXPECT_EQ(bool_arg(call("set_paused", R"({"paused":"yes"})"), "paused").error(),
            "invalid args `paused` for command `set_paused`: invalid type: string \"yes\", "
            "expected a boolean");
  // A missing required key has its own message naming the command and the key, after the common
  // prefix.
  EXPECT_EQ(bool_arg(call("set_paused", "{}"), "paused").error(),
            "invalid args `paused` for command `set_paused`: command set_paused missing required "
            "key paused");
  EXPECT_EQ(text_arg(call("get_session", R"({"id":null})"), "id").error(),
            "invalid args `id` for command `get_session`: invalid type: null, expected a string");
  auto bytes = call("get_session", "\x01\x02");
  // When the payload is marked as bytes, no JSON is read at all, and the error says a bytes
  // payload was used.
  bytes.payload.kind = shell::Payload::Kind::Bytes;
  EXPECT_EQ(text_arg(bytes, "id").error(),
            "invalid args `id` for command `get_session`: command get_session expected a value for "
            "key id but the IPC call used a bytes payload");

  struct Case {
    const char* json;
    std::optional<std::string> value;
  };
  // Both an absent key and an explicit null give an empty optional, and only a string fills it. A
  // number, as in the case after the loop, is an error, not an empty value.
  for (const Case& c : {Case{"{}", std::nullopt}, Case{R"({"source":null})", std::nullopt},
                        Case{R"({"source":"practice"})", "practice"}}) {
    auto v = optional_text_arg(call("start_session", c.json), "source");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(*v, c.value) << c.json;
  }
  EXPECT_FALSE(optional_text_arg(call("start_session", R"({"source":7})"), "source").ok());

  struct Count {
    const char* json;
    std::optional<std::uint32_t> value;
  };
  for (const Count& c :
       {Count{"{}", std::nullopt}, Count{R"({"timeline_slots":null})", std::nullopt},
        Count{R"({"timeline_slots":140})", 140}}) {
    auto v = optional_u32_arg(call("get_session", c.json), "timeline_slots");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(*v, c.value) << c.json;
  }
  // The four bad values are a negative number, a fraction, a quoted number, and 4294967296, which
  // is one past the u32 maximum. Only the common prefix is compared, since the rest comes from the
  // reader.
  for (const char* bad : {R"({"timeline_slots":-1})", R"({"timeline_slots":1.5})",
                          R"({"timeline_slots":"140"})", R"({"timeline_slots":4294967296})"}) {
    auto v = optional_u32_arg(call("get_session", bad), "timeline_slots");
    ASSERT_FALSE(v.ok()) << bad;
    EXPECT_EQ(v.error().rfind("invalid args `timeline_slots` for command `get_session`: ", 0), 0u)
        << v.error();
  }
}

// Objects and arrays can be mixed in one list, and an extra key such as "z" in an object is
// ignored. A bad element anywhere fails the whole list, and so does a null where the list is
// required.
TEST(CommandArgs, RectsAcceptBothFormsAndRejectWhole) {
  auto rects = rects_arg(
      call("set_hit_rects", R"({"rects":[{"x":1,"y":2,"w":30.5,"h":4,"z":9},[0,0,10,10]]})"),
      "rects");
  ASSERT_TRUE(rects.ok()) << rects.error();
  EXPECT_EQ(*rects, (std::vector<HitRect>{{1, 2, 30.5, 4}, {0, 0, 10, 10}}));
  for (const char* bad : {R"({"rects":[[1,2,3]]})", R"({"rects":[[0,0,1,1],[1,2,3,4,5]]})",
                          R"({"rects":[{"x":1,"x":1,"y":2,"w":3,"h":4}]})",
                          R"({"rects":[{"x":"1","y":2,"w":3,"h":4}]})", R"({"rects":null})"}) {
    auto r = rects_arg(call("set_hit_rects", bad), "rects");
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("invalid args `rects` for command `set_hit_rects`: ", 0), 0u)
        << r.error();
  }
}

// An absent key and a null both give nullopt, while an empty array gives an empty vector. That
// keeps "not told" apart from "told that nothing is drawn".
TEST(CommandArgs, OptionalRectsMayBeAbsentOrNull) {
  for (const char* none : {R"({"rects":[]})", R"({"rects":[],"drawn":null})"}) {
    auto drawn = optional_rects_arg(call("set_hit_rects", none), "drawn");
    ASSERT_TRUE(drawn.ok()) << drawn.error();
    EXPECT_EQ(*drawn, std::nullopt) << none;
  }
  auto drawn = optional_rects_arg(
      call("set_hit_rects", R"({"drawn":[[1,2,3,4],{"x":0,"y":0,"w":5,"h":5}]})"), "drawn");
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(*drawn, (std::vector<HitRect>{{1, 2, 3, 4}, {0, 0, 5, 5}}));
  EXPECT_EQ(*optional_rects_arg(call("set_hit_rects", R"({"drawn":[]})"), "drawn"),
            std::vector<HitRect>{})
      << "told that nothing is drawn";
  auto bad = optional_rects_arg(call("set_hit_rects", R"({"drawn":[[1,2,3]]})"), "drawn");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `drawn` for command `set_hit_rects`: ", 0), 0u)
      << bad.error();
}

// Settings is read as a nested object. A null retention_days leaves it empty, and a null settings
// object is refused.
TEST(CommandArgs, SettingsObject) {
  auto s = settings_arg(
      call("save_settings", R"({"settings":{"language":"fr","retention_days":null}})"), "settings");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->language, "fr");
  EXPECT_FALSE(s->retention_days);
  EXPECT_EQ(settings_arg(call("save_settings", R"({"settings":null})"), "settings").error(),
            "invalid args `settings` for command `save_settings`: invalid type: null, expected "
            "struct Settings");
}

}  // namespace
}  // namespace lirra
