/*
 * Checks the JSON writer and reader by exact output text and exact error messages. Writer tests
 * cover number formatting for 64-bit and 32-bit values, string escaping, and compact versus
 * indented layout from one chain of Writer calls. Reader tests drive a small struct decoder,
 * read_pair, through parse_with and compare the error string, including its line and column, for
 * each bad input. Later tests cover skipping unknown members, a nesting limit, leaving out
 * positions, and float narrowing and range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "json/writer.h"

namespace lirra::json {
namespace {

// Finite whole values keep a trailing ".0" so they still read back as floats. Switching to
// exponent form depends on width: for f64, 1e15 stays plain and 1e16 becomes "1e+16"; for f32,
// 1e12 stays plain and 1e13 does not. NaN and both infinities become null. The sign of -0.0 is
// kept.
TEST(JsonWriter, NumberForms) {
  struct Case {
    double value;
    bool f32;
    const char* expected;
  };
  const Case cases[] = {
      {-45.0, true, "-45.0"},
      {100.0, false, "100.0"},
      {12.34, false, "12.34"},
      {0.05, false, "0.05"},
      {0.00012, false, "0.00012"},
      {1e16, false, "1e+16"},
      {1e15, false, "1000000000000000.0"},
      {2.5e20, false, "2.5e+20"},
      {1.5e-7, false, "1.5e-7"},
      {0.000001, false, "1e-6"},
      {0.00001, false, "0.00001"},
      {0.000001, true, "0.000001"},
      {0.0000001, true, "1e-7"},
      {1e12, true, "1000000000000.0"},
      {1e13, true, "1e+13"},
      {0.1, true, "0.1"},
      {0.0, false, "0.0"},
      {-0.0, false, "-0.0"},
      {-0.0, true, "-0.0"},
      {NAN, false, "null"},
      {INFINITY, true, "null"},
      {-INFINITY, false, "null"},
      {123456.789, false, "123456.789"},
      {5e-324, false, "5e-324"},
      {1.7976931348623157e308, false, "1.7976931348623157e+308"},
  };
  // The f32 cases are narrowed to float before writing, so the expected text is the shortest form
  // of the float value. That is why 0.000001 prints plain as f32 but as "1e-6" as f64.
  for (const Case& c : cases) {
    std::string out;
    if (c.f32)
      write_f32(out, static_cast<float>(c.value));
    else
      write_f64(out, c.value);
    EXPECT_EQ(out, c.expected) << c.value << (c.f32 ? " f32" : " f64");
  }
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  write_string(out, std::string("a\"b\\c\td\x01\x1f\x7f\b\f\n\r/\xc3\xa9", 17));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\td\\u0001\\u001f\x7f\\b\\f\\n\\r/\xc3\xa9\"");
}

TEST(JsonWriter, CompactAndIndentedLayout) {
  std::string compact, indented;
  // Both styles take the same sequence of calls, so the two expected strings differ only in
  // layout.
  for (auto [out, style] : {std::pair{&compact, Writer::Style::Compact},
                            std::pair{&indented, Writer::Style::Indented}}) {
    Writer w(*out, style);
    w.begin_object().key("a").u64(1).key("b").begin_array().boolean(true).null().end_array();
    w.key("c").begin_object().end_object().key("d").begin_array().end_array().end_object();
  }
  EXPECT_EQ(compact, R"({"a":1,"b":[true,null],"c":{},"d":[]})");
  // The indented style uses two spaces per level and a space after each colon. Empty containers
  // stay as "{}" and "[]" with no line break inside.
  EXPECT_EQ(indented,
            "{\n  \"a\": 1,\n  \"b\": [\n    true,\n    null\n  ],\n  \"c\": {},\n  \"d\": []\n}");
}

// Decoding target for the reader tests. The name field is required, and a null or absent count
// leaves count empty.
struct Pair {
  std::string name;
  std::optional<std::uint32_t> count;
};

// The member callback runs once per key. Fields maps a key to its index, and take fails on a
// second occurrence, which gives the "duplicate field" error. Any key not in the list is skipped
// with skip_member. After the object closes, the last callback requires index 0, so an object
// without "name" fails with "missing field `name`".
bool read_pair(Reader& r, Pair& p) {
  Fields f{"name", "count"};
  return r.read_struct(
      "struct Pair",
      [&](std::string_view key) {
        switch (const int i = f.find(key)) {
          case 0:
            return f.take(r, i) && r.read_string(p.name);
          case 1:
            return f.take(r, i) &&
                   r.read_optional(p.count, [&](std::uint32_t& v) { return r.read_u32(v); });
          default:
            return r.skip_member();
        }
      },
      [&] { return f.require(r, {0}); });
}

TEST(JsonReader, StringsAndEscapes) {
  struct Case {
    const char* json;
    const char* name;  // null when reading fails
    const char* error;
  };
  const Case cases[] = {
      {R"({"name":"a\"\\\/\b\f\n\r\t"})", "a\"\\/\b\f\n\r\t", ""},
      {R"({"name":"\u00e9\u20ac\ud83d\ude00"})", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {R"({"n\u0061me":"x"})", "x", ""},
      {"{\"name\":\"\xc3\xa9\"}", "\xc3\xa9", ""},
      {"{\"name\":\"\xc3\"}", nullptr, "invalid unicode code point at line 1 column 10"},
      {"{\"name\":\"\xed\xa0\x80\"}", nullptr, "invalid unicode code point at line 1 column 10"},
      {R"({"name":"\ud800"})", nullptr, "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"name":"\udc00"})", nullptr, "invalid unicode code point at line 1 column 15"},
      {R"({"name":"\x"})", nullptr, "invalid escape at line 1 column 11"},
      {"{\"name\":\"a\tb\"}", nullptr,
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {R"({"name":"abc)", nullptr, "EOF while parsing a string at line 1 column 12"},
  };
  for (const Case& c : cases) {
    // Each case goes through parse_with with read_pair. On success only the name is compared. On
    // failure the error must match exactly.
    auto r = parse_with<Pair>(c.json, read_pair);
    if (c.name) {
      ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
      EXPECT_EQ(r->name, c.name);
    } else {
      ASSERT_FALSE(r.ok()) << c.json;
      EXPECT_EQ(r.error(), c.error) << c.json;
    }
  }
}

TEST(JsonReader, StructuralErrorsAndTypes) {
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"count":1})", "missing field `name` at line 1 column 11"},
      {"{\n\"count\": 1\n}", "missing field `name` at line 3 column 1"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","count":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"a","count":1.0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":1e3})",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 23"},
      {R"({"name":"a","count":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"name":"a","count":01})", "invalid number at line 1 column 22"},
      {R"([1])", "invalid type: sequence, expected struct Pair at line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name":"a" "count":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({name:"a"})", "key must be a string at line 1 column 2"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a","x":[1,2,})", "expected value at line 1 column 22"},
      {R"({"name":"a","x":[1,2,]})", "trailing comma at line 1 column 22"},
      {R"({"name":"a","x":tru})", "expected ident at line 1 column 20"},
  };
  for (const Case& c : cases) {
    auto r = parse_with<Pair>(c.json, read_pair);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

// An unknown member may hold any nested mix of objects, arrays, numbers, escapes, null and
// booleans, and it is skipped without error. Whitespace around the whole document is accepted.
TEST(JsonReader, UnknownKeysOfAnyShapeAreSkipped) {
  auto r = parse_with<Pair>(
      R"( {"x":{"y":[1,-2.5e3,{"z":null}],"w":"\u0041"},"name":"ok","count":null,"t":true} )",
      read_pair);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "ok");
  EXPECT_FALSE(r->count);
}

// The 100000 nested brackets are inside an unknown member, so skipping must also enforce the depth
// limit and fail with an error.
TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
  std::string deep =
      R"({"name":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  auto r = parse_with<Pair>(deep, read_pair);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
}

// Passing false as the third argument drops the " at line L column C" suffix from the error.
TEST(JsonReader, PositionsCanBeLeftOut) {
  auto r = parse_with<Pair>(R"({"name":5})", read_pair, false);
  EXPECT_EQ(r.error(), "invalid type: integer `5`, expected a string");
}

// Reading into a float narrows the number. 1e-50 becomes 0 and 3.4028235e38, the largest finite
// float, is kept. For f64, 1e400 is refused as out of range at column 5, just past its five
// characters. -1e-400 reads as zero with its sign kept.
TEST(JsonReader, FloatNarrowingAndRange) {
  struct Case {
    const char* json;
    float expected;
  };
  const Case cases[] = {
      {"0.1", 0.1f}, {"-45", -45.0f}, {"1e-50", 0.0f}, {"3.4028235e38", 3.4028235e38f}};
  for (const Case& c : cases) {
    Reader r(c.json);
    float f = 1;
    ASSERT_TRUE(r.read_f32(f) && r.finish()) << r.error();
    EXPECT_EQ(f, c.expected) << c.json;
  }
  Reader huge("1e400");
  double d = 0;
  EXPECT_FALSE(huge.read_f64(d));
  EXPECT_EQ(huge.error(), "number out of range at line 1 column 5");
  Reader tiny("-1e-400");
  ASSERT_TRUE(tiny.read_f64(d));
  EXPECT_TRUE(d == 0 && std::signbit(d));
}

}  // namespace
}  // namespace lirra::json
