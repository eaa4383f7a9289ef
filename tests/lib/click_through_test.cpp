/*
 * Checks how the click-through region of an overlay window follows a shared, mutex-guarded list of
 * hit rectangles. Each update_click_through call records one region on a FakeWindow, holding the
 * list's rectangles, the drawn rectangles passed in, and whether the whole window takes clicks.
 * The ordered calls cover an empty list, a filled list, an absent drawn list, and a list whose
 * lock was poisoned by a panic. The test also checks that a failing window input makes the call
 * return false. A second test checks decoding a HitRect from an object or a four-element array.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/reader.h"
#include "lib/click_through.h"
#include "runtime/panic.h"
#include "support/fake_window.h"

namespace lirra {
namespace {

using testing::FakeWindow;

// The overlay's region is the page's list as it stands, with what the page told it draws: nothing
// in the list passes every click, a list whose lock a writer poisoned takes every click.
TEST(ClickThrough, RegionFollowsTheList) {
  FakeWindow w;
  Mutex<std::vector<HitRect>> rects;
  // The first call comes before the list has anything in it, so the region has no rectangles and
  // the drawn list is the empty one passed in.
  ASSERT_TRUE(update_click_through(w, rects, std::vector<HitRect>{}));
  *rects.lock() = {{16, 296, 728, 88}, {20, 200, 300, 60}};
  ASSERT_TRUE(update_click_through(w, rects, std::vector<HitRect>{{-10, 290, 780, 130}}));
  ASSERT_TRUE(update_click_through(w, rects, std::nullopt));
  // set_panic_hook returns the previous hook. A silent hook is installed for the deliberate panic
  // below and the old one is restored afterwards.
  auto hook = set_panic_hook([](const PanicInfo&) {});
  // The panic happens while the guard is held inside run_guarded, which leaves the mutex poisoned
  // for the next update.
  run_guarded([&] {
    auto g = rects.lock();
    panic("writer failed");
  });
  set_panic_hook(hook);
  ASSERT_TRUE(update_click_through(w, rects, std::vector<HitRect>{{0, 0, 1, 1}}));
  // One region is expected per successful call, four in all.
  ASSERT_EQ(w.regions.size(), 4u);
  EXPECT_FALSE(w.regions[0].whole);
  EXPECT_TRUE(w.regions[0].rects.empty()) << "no list yet: every click passes";
  EXPECT_EQ(w.regions[0].drawn, std::vector<HitRect>{}) << "and nothing is drawn";
  EXPECT_EQ(w.regions[1].rects, (std::vector<HitRect>{{16, 296, 728, 88}, {20, 200, 300, 60}}));
  EXPECT_EQ(w.regions[1].drawn, (std::vector<HitRect>{{-10, 290, 780, 130}}))
      << "what is drawn is what the page told, whatever the rectangles";
  EXPECT_EQ(w.regions[2].drawn, std::nullopt);
  EXPECT_TRUE(w.regions[3].whole) << "a poisoned list takes every click";
  // With the window's input call failing, update_click_through returns false instead of recording
  // a region.
  w.fail_input = true;
  EXPECT_FALSE(update_click_through(w, rects, std::nullopt));
}

// Unknown keys such as "extra" are ignored in the object form. The array form must have exactly
// four elements: three gives "invalid length 3" and five gives "expected fewer elements". Every
// field must be a number, and null is refused outright.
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
