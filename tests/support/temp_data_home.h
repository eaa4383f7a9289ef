// A private XDG_DATA_HOME and XDG_CACHE_HOME (the history's index) for the duration of a test, so
// that no test touches the real home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace lirra::testing {

// Tests derive from this fixture. SetUp points XDG_DATA_HOME at a fresh folder and XDG_CACHE_HOME
// at a path inside it. TearDown restores the earlier values and removes the folder with everything
// a test wrote.
class TempDataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lirra-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_cache_ = old;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    // cache_home() is only a path under root_. SetUp does not create it, nor app_folder() or
    // sessions().
    setenv("XDG_CACHE_HOME", cache_home().c_str(), 1);
  }
  void TearDown() override {
    restore("XDG_DATA_HOME", old_);
    restore("XDG_CACHE_HOME", old_cache_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path app_folder() const { return root_ / "ca.ostrel.lirra"; }
  std::filesystem::path sessions() const { return app_folder() / "sessions"; }
  std::filesystem::path cache_home() const { return root_ / "cache"; }

  std::filesystem::path root_;
  std::optional<std::string> old_;
  std::optional<std::string> old_cache_;

 private:
  // An empty optional means the variable was unset before the test, so it is removed again rather
  // than set to an empty string.
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
};

}  // namespace lirra::testing
