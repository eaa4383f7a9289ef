// A private XDG_DATA_HOME for the duration of a test, so that no test touches the real home.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace lirra::testing {

class TempDataHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lirra-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (old_)
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path app_folder() const { return root_ / "ca.ostrel.lirra"; }
  std::filesystem::path sessions() const { return app_folder() / "sessions"; }

  std::filesystem::path root_;
  std::optional<std::string> old_;
};

}  // namespace lirra::testing
