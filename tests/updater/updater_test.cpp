// The updater against a real HTTPS server on loopback, with installers signed by Debian's minisign
// tool and started for real: a shell script that leaves a marker file.
#include "updater/updater.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/hang_limit.h"
#include "updater/https_server.h"
#include "updater/signing.h"

namespace lirra::updater {
namespace {

namespace fs = std::filesystem;
using testing::base64;
using testing::HttpAnswer;
using testing::HttpsServer;
using testing::MinisignKey;
using testing::TempDir;

// Its last segment, lirra-0.2.0-x86_64.run, is the file name the tests expect the downloaded
// installer to be kept under.
constexpr const char* kInstallerPath = "/downloads/lirra-0.2.0-x86_64.run";

// The HTTPS server, the two key pairs and their folder are shared by the suite. Each test gets its
// own work_ folder, and with it a fresh marker path, downloads folder and list of exit codes.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test peer is on loopback: keep any proxy of the environment out of the way.
    setenv("no_proxy", "127.0.0.1", 1);
    dir_ = std::make_unique<TempDir>();
    server_ = std::make_unique<HttpsServer>(dir_->path());
    ours_ = MinisignKey::make(dir_->path(), "ours");
    theirs_ = MinisignKey::make(dir_->path(), "theirs");
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it was given, the reverse of their creation.
    server_.reset();
    dir_.reset();
  }

  void SetUp() override {
    marker_ = work_.path() / "installed";
    // The downloads folder must exist up front, since expect_nothing_ran asks whether it is empty.
    fs::create_directory(downloads());
  }

  fs::path downloads() const { return work_.path() / "downloads"; }

  Updater updater() {
    // The updater checks one endpoint, trusts the ours key, installs passively and believes itself
    // to be 0.1.2. The server's CA file is added to its trust, and exit codes are recorded instead
    // of ending the test process.
    UpdaterConfig config{
        {server_->url("/latest.json")}, ours_.pubkey_base64(), InstallMode::Passive, "0.1.2"};
    UpdaterOptions options;
    options.fetch.ca_file = server_->ca_file();
    options.download_dir = downloads();
    options.exit = [this](int code) { exits_.push_back(code); };
    return Updater(std::move(config), std::move(options));
  }

  // The installer: records its arguments, its pid, its session id and whether it holds the
  // descriptor the test leaves open for it to inherit, then renames the record into place so that
  // the test never reads half of it.
  std::string installer_script() const {
    // In the script, field 6 of /proc/$$/stat is the session id, and fd 57 is the descriptor the
    // passive-install test duplicates before starting it.
    const std::string m = marker_.string();
    return "#!/bin/sh\n"
           "fd=$([ -e /proc/$$/fd/57 ] && echo inherited || echo closed)\n"
           "echo \"args=$* pid=$$ sid=$(cut -d' ' -f6 /proc/$$/stat) $fd\" > '" +
           m + ".part' && mv '" + m + ".part' '" + m + "'\n";
  }

  // The minisig text of these bytes signed with the key.
  std::string signature_of(const std::string& bytes, const MinisignKey& key, bool legacy = false) {
    // Each call overwrites the same to-sign file before minisign signs it.
    const auto file = work_.path() / "to-sign";
    testing::write_text(file, bytes);
    return key.sign(file, legacy);
  }

  static std::string manifest(const std::string& version,
                              const std::optional<std::string>& minisig) {
    // The signature field holds the whole .minisig text in Base64, or JSON null when none is
    // given.
    return R"({"version":")" + version +
           R"(","notes":"Faster start","pub_date":"2025-03-01T12:00:00Z","platforms":{")" +
           std::string(this_platform()) + R"(":{"url":")" + server_->url(kInstallerPath) +
           R"(","signature":)" + (minisig ? "\"" + base64(*minisig) + "\"" : "null") + "}}}";
  }

  static void publish(const std::string& version, const std::string& installer,
                      const std::optional<std::string>& minisig,
                      std::size_t cut_after = std::string::npos) {
    // cut_after is passed on with the installer's answer. The default npos leaves it whole, while
    // the truncated-download case gives half the script's size.
    server_->answer("/latest.json", {200, manifest(version, minisig)});
    server_->answer(kInstallerPath, {200, installer, cut_after});
  }

  bool wait_for_marker() const {
    // The installer runs detached, so the marker can appear after download_and_install returns;
    // this polls for it.
    return testing::eventually([&] { return fs::exists(marker_); });
  }

  void expect_nothing_ran() const {
    EXPECT_TRUE(exits_.empty());
    // A refused installer must leave the downloads folder empty.
    EXPECT_TRUE(fs::is_empty(downloads())) << "an installer was written";
    EXPECT_FALSE(fs::exists(marker_));
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::unique_ptr<HttpsServer> server_;
  static inline MinisignKey ours_;
  static inline MinisignKey theirs_;
  TempDir work_;
  fs::path marker_;
  std::vector<int> exits_;
};

TEST_F(UpdaterTest, OffersOnlyAVersionGreaterThanTheRunningOne) {
  struct Case {
    const char* version;
    bool offered;
  };
  // Against 0.1.2, a newer pre-release such as 0.1.3-beta.1 is offered. Build metadata that ranks
  // equal is not offered, and neither is the lower 0.1.2-rc.1.
  const Case cases[] = {{"0.2.0", true},          {"0.1.3-beta.1", true}, {"0.1.2", false},
                        {"0.1.2+build.9", false}, {"0.1.2-rc.1", false},  {"0.1.1", false},
                        {"0.0.9", false}};
  for (const auto& c : cases) {
    // The installer body and its missing signature play no part in whether a version is offered.
    publish(c.version, "unused", std::nullopt);
    // A fresh updater per case, so no earlier offer carries over.
    auto reply = updater().check();
    ASSERT_TRUE(reply) << c.version << ": " << reply.error();
    // The reply maps pub_date to date and notes to body, with current_version taken from the
    // configuration.
    if (c.offered)
      EXPECT_EQ(*reply, std::string(R"({"version":")") + c.version +
                            R"(","current_version":"0.1.2","date":"2025-03-01T12:00:00Z",)"
                            R"("body":"Faster start"})");
    else
      EXPECT_EQ(*reply, "null") << c.version;
  }

  // Without notes or pub_date the reply keeps both keys, set to null.
  server_->answer("/latest.json",
                  {200, R"({"version":"1.0.0","platforms":{")" + std::string(this_platform()) +
                            R"(":{"url":"https://h/i.run"}}})"});
  auto bare = updater().check();
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, R"({"version":"1.0.0","current_version":"0.1.2","date":null,"body":null})");
}

TEST_F(UpdaterTest, FailedChecksSayWhy) {
  struct Case {
    HttpAnswer answer;
    std::string error;
  };
  // Column 31 is the length of the cut-off manifest, where the reader ran out. A manifest that
  // parses but has no entry for this platform fails the check instead of answering null.
  const Case cases[] = {
      {{200, R"({"version":"0.2.0","platforms":)"},
       "malformed release manifest: EOF while parsing a value at line 1 column 31"},
      {{200, "<html>moved</html>"},
       "malformed release manifest: expected value at line 1 column 1"},
      {{200, R"({"version":"0.2.0","platforms":{"plan9-mips":{"url":"https://h/i"}}})"},
       "the release manifest has no installer for " + std::string(this_platform())},
      {{404, "gone"},
       "could not fetch the release manifest: HTTP 404 from " + server_->url("/latest.json")},
      {{503, "busy"},
       "could not fetch the release manifest: HTTP 503 from " + server_->url("/latest.json")},
  };
  for (const auto& c : cases) {
    server_->answer("/latest.json", c.answer);
    auto reply = updater().check();
    ASSERT_FALSE(reply) << c.answer.body;
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST_F(UpdaterTest, TheServersCertificateMustBeTrusted) {
  publish("0.2.0", "unused", std::nullopt);
  UpdaterConfig config{
      {server_->url("/latest.json")}, ours_.pubkey_base64(), InstallMode::Passive, "0.1.2"};
  // Without the options, the test server's CA is not trusted and the fetch fails on the
  // certificate.
  auto reply = Updater(config).check();  // the system's trust store only
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("could not fetch the release manifest: SSL certificate"))
      << reply.error();

  // A plain HTTP endpoint is refused for its scheme, with the address quoted.
  config.endpoints = {"http://127.0.0.1:1/latest.json"};
  EXPECT_EQ(Updater(config).check().error(),
            "could not fetch the release manifest: `http://127.0.0.1:1/latest.json` is not an "
            "HTTPS address");
}

TEST_F(UpdaterTest, TheProxyOfTheEnvironmentCarriesTheRequests) {
  testing::ConnectProxy proxy;
  const std::string script = installer_script();
  publish("0.2.0", script, signature_of(script, ours_));
  // no_proxy is lifted so that loopback traffic goes through the proxy too.
  unsetenv("no_proxy");
  setenv("https_proxy", proxy.url().c_str(), 1);
  Updater u = updater();
  auto reply = u.check();
  auto installed = u.download_and_install("0.2.0");
  // The environment is restored before any ASSERT can return early, so later tests run without the
  // proxy.
  unsetenv("https_proxy");
  setenv("no_proxy", "127.0.0.1", 1);
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(installed) << installed.error();
  const std::string host = server_->url("").substr(8);
  EXPECT_EQ(proxy.tunnels(), (std::vector<std::string>{host, host}));
  EXPECT_TRUE(wait_for_marker());
}

TEST_F(UpdaterTest, ASignedInstallerIsStartedDetachedInPassiveModeAndTheProgramExits) {
  // Both signature forms go through the whole path; state from the previous round is cleared
  // first.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    fs::remove(marker_);
    fs::remove_all(downloads());
    fs::create_directory(downloads());
    exits_.clear();
    const std::string script = installer_script();
    publish("0.2.0", script, signature_of(script, ours_, legacy));
    Updater u = updater();
    ASSERT_TRUE(u.check());
    // Descriptor 57 is left open without close-on-exec; the installer finding it closed shows the
    // updater does not pass it on.
    ASSERT_EQ(dup2(STDERR_FILENO, 57), 57);  // not close-on-exec
    auto installed = u.download_and_install("0.2.0");
    close(57);
    ASSERT_TRUE(installed) << installed.error();
    // In passive mode the updater calls exit with code 0 once the installer is started.
    EXPECT_EQ(exits_, std::vector<int>{0});
    ASSERT_TRUE(wait_for_marker());
    const std::string record = testing::read_text(marker_);
    // --passive comes from InstallMode::Passive in the configuration.
    EXPECT_TRUE(record.starts_with("args=--passive pid=")) << record;
    // Its own session: the pid and the session id are the same number.
    const auto pid =
        record.substr(record.find("pid=") + 4, record.find(" sid=") - record.find("pid=") - 4);
    // What follows sid= must be the pid and then closed. That shows the installer leads its own
    // session and did not inherit descriptor 57.
    EXPECT_EQ(record.substr(record.find("sid=") + 4), pid + " closed\n") << record;

    // The installer was written under its own name in a private folder.
    ASSERT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1);
    const auto folder = *fs::directory_iterator(downloads());
    const auto file = folder.path() / "lirra-0.2.0-x86_64.run";
    EXPECT_EQ(testing::read_text(file), script);
    // owner_all is 0700, for both the folder and the now executable installer.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_all);
  }
}

TEST_F(UpdaterTest, DownloadKeepsTheVerifiedInstallerAndInstallStartsIt) {
  const std::string script = installer_script();
  std::string tampered = script;
  // One bit is flipped in the middle byte, while the signature covers the untouched script.
  tampered[tampered.size() / 2] ^= 0x20;
  publish("0.2.0", tampered, signature_of(script, ours_));
  Updater u = updater();
  ASSERT_TRUE(u.check());
  // A download that fails verification keeps nothing, so install has nothing to start.
  EXPECT_TRUE(u.download("0.2.0").error().starts_with("the installer's signature check failed"));
  EXPECT_EQ(u.install("0.2.0").error(), "the update to version 0.2.0 has not been downloaded");
  expect_nothing_ran();

  publish("0.2.0", script, signature_of(script, ours_));
  ASSERT_TRUE(u.check());
  for (int i = 0; i < 2; ++i) {  // a second download replaces the first
    auto downloaded = u.download("0.2.0");
    ASSERT_TRUE(downloaded) << downloaded.error();
  }
  EXPECT_TRUE(exits_.empty());
  EXPECT_FALSE(fs::exists(marker_));
  // Still one folder after two downloads, and it holds the verified bytes.
  ASSERT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 1);
  const auto folder = *fs::directory_iterator(downloads());
  const auto file = folder.path() / "lirra-0.2.0-x86_64.run";
  EXPECT_EQ(testing::read_text(file), script);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  // Kept, not yet executable.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // install keys on the version, so a version never downloaded is refused even while another is
  // kept.
  EXPECT_EQ(u.install("0.3.0").error(), "the update to version 0.3.0 has not been downloaded");

  // The kept file is what runs: the server's copy is gone by now.
  server_->answer(kInstallerPath, {404, "gone"});
  auto installed = u.install("0.2.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(exits_, std::vector<int>{0});
  ASSERT_TRUE(wait_for_marker());
  EXPECT_TRUE(testing::read_text(marker_).starts_with("args=--passive pid="));
  // Starting it made the kept file executable: 0600 before, 0700 now.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_all);
}

TEST_F(UpdaterTest, AnInstallerThatDoesNotVerifyIsRefusedAndNothingRuns) {
  const std::string script = installer_script();
  std::string tampered = script;
  tampered[tampered.size() / 2] ^= 0x20;
  const std::string good = signature_of(script, ours_);
  std::string edited_comment = good;
  // Replacing the 10-character timestamp: with timestamp:9 turns timestamp:1700000000 into
  // timestamp:91700000000. Only the trusted comment changes.
  edited_comment.replace(edited_comment.find("timestamp:"), 10, "timestamp:9");
  struct Case {
    const char* what;
    std::string served;
    std::optional<std::string> minisig;
    std::size_t cut_after;
    std::string error;
  };
  // Errors are matched by prefix, since some end in key ids or transport details that vary. The
  // truncated case is signed over the full script but served cut off at half its length.
  const Case cases[] = {
      {"tampered byte", tampered, good, std::string::npos,
       "the installer's signature check failed: the signature does not match the file"},
      {"another key", script, signature_of(script, theirs_), std::string::npos,
       "the installer's signature check failed: the signature was made with key "},
      {"missing signature", script, std::nullopt, std::string::npos,
       "the installer has no signature; it was not started"},
      {"edited trusted comment", script, edited_comment, std::string::npos,
       "the installer's signature check failed: the trusted comment's signature does not verify"},
      {"garbled signature", script, "not a signature", std::string::npos,
       "the installer's signature is malformed: a signature is four lines"},
      {"truncated download", script, good, script.size() / 2, "could not download the installer: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish("0.2.0", c.served, c.minisig, c.cut_after);
    Updater u = updater();
    ASSERT_TRUE(u.check());
    auto installed = u.download_and_install("0.2.0");
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    expect_nothing_ran();
  }

  publish("0.2.0", script, good);
  // The manifest is good but the installer address answers 500, so the failure comes from the
  // download itself.
  server_->answer(kInstallerPath, {500, "oops"});
  Updater u = updater();
  ASSERT_TRUE(u.check());
  EXPECT_EQ(u.download_and_install("0.2.0").error(),
            "could not download the installer: HTTP 500 from " + server_->url(kInstallerPath));
  expect_nothing_ran();
}

TEST_F(UpdaterTest, InstallsOnlyAVersionACheckOffered) {
  const std::string script = installer_script();
  publish("0.2.0", script, signature_of(script, ours_));
  Updater u = updater();
  // Before any check no version has been offered, so even a validly signed installer is refused.
  EXPECT_EQ(u.download_and_install("0.2.0").error(), "no update to version 0.2.0 was offered");
  ASSERT_TRUE(u.check());
  // After the check offered 0.2.0, a different version is still refused.
  EXPECT_EQ(u.download_and_install("0.3.0").error(), "no update to version 0.3.0 was offered");
  expect_nothing_ran();

  // A later check that finds nothing newer leaves the offer the page is showing.
  server_->answer("/latest.json", {200, manifest("0.1.2", std::nullopt)});
  ASSERT_EQ(*u.check(), "null");
  // The 0.2.0 offer from the earlier check survives the null reply and installs.
  ASSERT_TRUE(u.download_and_install("0.2.0"));
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_TRUE(wait_for_marker());
}

}  // namespace
}  // namespace lirra::updater
