#include <gtest/gtest.h>

#include <cmath>

#include "json/reader.h"
#include "lib/click_through.h"
#include "runtime/panic.h"
#include "support/fake_window.h"

namespace lirra {
namespace {

using testing::FakeWindow;

TEST(ClickThrough, HitTestInLogicalPixelsWithEdgesIncluded) {
  FakeWindow w;
  w.scale = 1.5;
  w.inner = {700, 764};
  w.cursor = {1000, 800};  // lx 200, ly 24
  struct Case {
    std::vector<HitRect> rects;
    bool ignore;
  };
  const Case cases[] = {
      {{{190, 20, 10, 4}}, false},
      {{{190, 20, 9.99, 4}}, true},
      {{{0, 0, 10, 10}, {200, 24, 0, 0}}, false},
      {{{NAN, 0, 1000, 1000}}, true},
      {{}, true},
  };
  for (const Case& c : cases) {
    Mutex<std::vector<HitRect>> rects(c.rects);
    std::optional<bool> last;
    w.ignore_requests.clear();
    ASSERT_TRUE(click_through_cycle(w, rects, last));
    ASSERT_EQ(w.ignore_requests.size(), 1u) << "the first cycle always sends";
    EXPECT_EQ(w.ignore_requests[0], c.ignore);
  }
}

TEST(ClickThrough, SendsOnlyOnChangesAndEndsWhenRefused) {
  FakeWindow w;
  Mutex<std::vector<HitRect>> rects(std::vector<HitRect>{{0, 0, 100, 50}});
  std::optional<bool> last;
  w.cursor = {10, 10};
  ASSERT_TRUE(click_through_cycle(w, rects, last));
  w.cursor = {500, 500};
  ASSERT_TRUE(click_through_cycle(w, rects, last));
  ASSERT_TRUE(click_through_cycle(w, rects, last));
  EXPECT_EQ(w.ignore_requests, (std::vector<bool>{false, true}));

  w.fail_queries = true;  // the overlay cannot be asked: poll on, change nothing
  w.cursor = {10, 10};
  ASSERT_TRUE(click_through_cycle(w, rects, last));
  EXPECT_EQ(w.ignore_requests.size(), 2u);
  EXPECT_EQ(last, true);

  w.fail_queries = false;
  auto hook = set_panic_hook([](const PanicInfo&) {});
  run_guarded([&] {
    auto g = rects.lock();
    panic("writer failed");
  });
  set_panic_hook(hook);
  w.cursor = {500, 500};
  w.fail_ignore = true;
  EXPECT_FALSE(click_through_cycle(w, rects, last))
      << "a poisoned list takes input; the refusal ends";
  EXPECT_EQ(w.ignore_requests.back(), false);
  EXPECT_EQ(last, true);
}

// The loop runs 25 times a second for the life of the program: every cycle, whatever it finds,
// is one call to the window (pointer, hit test and any change together).
TEST(ClickThrough, EachCycleIsOneCallToTheWindow) {
  FakeWindow w;
  Mutex<std::vector<HitRect>> rects(std::vector<HitRect>{{0, 0, 100, 50}});
  std::optional<bool> last;
  struct Step {
    const char* what;
    PhysicalPosition cursor;
    bool fail_queries;
    std::size_t requests_after;
  };
  const Step steps[] = {
      {"first cycle, on a control", {10, 10}, false, 1},
      {"still on the control", {10, 10}, false, 1},
      {"onto empty space", {500, 500}, false, 2},
      {"still on empty space", {501, 500}, false, 2},
      {"the overlay cannot be asked", {10, 10}, true, 2},
  };
  for (const Step& s : steps) {
    w.cursor = s.cursor;
    w.fail_queries = s.fail_queries;
    const int before = w.trips;
    ASSERT_TRUE(click_through_cycle(w, rects, last)) << s.what;
    EXPECT_EQ(w.trips - before, 1) << s.what;
    EXPECT_EQ(w.ignore_requests.size(), s.requests_after) << s.what;
  }
  EXPECT_EQ(w.ignore_requests, (std::vector<bool>{false, true}));
}

TEST(ClickThrough, HitRectDecoding) {
  auto ok = json::parse_with<HitRect>(R"({"x":1,"y":2.5,"w":3,"h":4,"extra":true})", read_hit_rect);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (HitRect{1, 2.5, 3, 4}));
  auto bad = json::parse_with<HitRect>(R"({"x":1,"y":2,"w":3})", read_hit_rect, false);
  EXPECT_EQ(bad.error(), "missing field `h`");
  struct Case {
    const char* json;
    const char* error;
  };
  const Case cases[] = {
      {"[1,2,3]", "invalid length 3, expected struct HitRect with 4 elements"},
      {"[1,2,3,4,5]", "invalid length 5, expected fewer elements in array"},
      {R"({"x":1,"x":1,"y":2,"w":3,"h":4})", "duplicate field `x`"},
      {R"({"x":"1","y":2,"w":3,"h":4})", "invalid type: string \"1\", expected f64"},
      {"null", "invalid type: null, expected struct HitRect"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(json::parse_with<HitRect>(c.json, read_hit_rect, false).error(), c.error) << c.json;
  auto tuple = json::parse_with<HitRect>("[0, 0.5, 10, 10]", read_hit_rect);
  ASSERT_TRUE(tuple.ok()) << tuple.error();
  EXPECT_EQ(*tuple, (HitRect{0, 0.5, 10, 10}));
}

}  // namespace
}  // namespace lirra
