// The rendering settings chosen for a machine without a GPU.
#include "shell/software_rendering.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace lirra::shell {
namespace {

namespace fs = std::filesystem;
using Vars = std::vector<std::pair<std::string, std::string>>;

TEST(SoftwareRendering, RenderNodeIsFoundByName) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("lirra-dri-" + std::to_string(getpid()));
  fs::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "no folder";
  fs::create_directories(dir / "by-path");
  std::ofstream(dir / "card0").put('\n');
  EXPECT_FALSE(has_render_node(dir)) << "a card alone is no render node";
  std::ofstream(dir / "renderD128").put('\n');
  EXPECT_TRUE(has_render_node(dir));
  fs::remove_all(dir);
}

// Each case gives whether a render node exists, the user's environment, and the exact list of
// variables the call should return, in that order.
TEST(SoftwareRendering, SetsWhatTheUserLeftUnset) {
  struct Case {
    const char* name;
    bool render_node;
    std::map<std::string, std::string> env;
    Vars expected;
  };
  const Vars both{{"LP_NUM_THREADS", "1"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
  const Case cases[] = {
      {"no render node", false, {}, both},
      {"a GPU", true, {}, {}},
      {"the user's thread count",
       false,
       {{"LP_NUM_THREADS", "4"}},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
      {"the user's choice, even empty",
       false,
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", ""}},
       {{"LP_NUM_THREADS", "1"}}},
      {"both the user's",
       false,
       {{"LP_NUM_THREADS", "8"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}},
       {}},
      {"turned off", false, {{"LIRRA_NO_RENDER_TUNING", "1"}}, {}},
      {"an empty opt-out is no opt-out", false, {{"LIRRA_NO_RENDER_TUNING", ""}}, both},
  };
  for (const auto& c : cases) {
    // Returns nullptr for names the case leaves unset and the stored text otherwise, so an empty
    // value still counts as set.
    const auto env = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    // For example, with no render node and only LP_NUM_THREADS=4 set, just the Skia CPU variable
    // comes back.
    EXPECT_EQ(software_rendering_env(c.render_node, env), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace lirra::shell
