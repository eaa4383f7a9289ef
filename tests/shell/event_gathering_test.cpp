// Which events wait for the next delivery and for how long: a name seen within the period waits
// until a period after the last delivery; anything else goes at once.
#include "shell/event_gathering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirra::shell {
namespace {

constexpr std::int64_t ms = 1000;

TEST(EventGathering, FrequentNamesWaitOthersGoAtOnce) {
  struct Step {
    std::int64_t at_ms;
    std::string name;  // empty: the queued events are delivered then
    std::int64_t wait_ms;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the first of a name goes at once", {{0, "metrics", 0}}},
      {"figures every 250 ms go twice a second",
       {{0, "metrics", 0},
        {0, "", 0},
        {250, "metrics", 250},
        {500, "", 0},
        {500, "metrics", 500},
        {750, "metrics", 250},
        {1000, "", 0},
        {1000, "metrics", 500}}},
      {"a rare name goes at once between frequent ones",
       {{0, "metrics", 0},
        {0, "", 0},
        {250, "metrics", 250},
        {300, "error", 0},
        {300, "", 0},
        {500, "metrics", 300}}},
      {"the same rare name again within the period waits",
       {{0, "nudge", 0}, {0, "", 0}, {100, "nudge", 400}}},
      {"a name after a quiet period goes at once",
       {{0, "words", 0}, {0, "", 0}, {700, "words", 0}}},
      {"a frequent name goes at once when the last delivery is a period old",
       {{0, "metrics", 0},
        {0, "", 0},
        {400, "metrics", 100},
        {450, "", 0},
        {850, "metrics", 100},
        {950, "metrics", 0}}},
  };
  for (const auto& c : cases) {
    EventGathering g;
    for (const auto& s : c.steps) {
      if (s.name.empty()) {
        g.delivered(s.at_ms * ms);
        continue;
      }
      EXPECT_EQ(g.queued(s.name, s.at_ms * ms), s.wait_ms * ms)
          << c.what << ", " << s.name << " at " << s.at_ms << " ms";
    }
  }
}

}  // namespace
}  // namespace lirra::shell
