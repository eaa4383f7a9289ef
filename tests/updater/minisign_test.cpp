/*
 * Tests parse_signature, parse_public_key, verify_signature and key_id_text against keys and
 * .minisig files made by the minisign tool. Two key pairs are generated once for the suite, in one
 * temporary folder. Each test writes its payload to the same installer.run there, signs it, parses
 * the text and verifies it against the contents held in memory.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "updater/signing.h"

namespace lirra::updater {
namespace {

using testing::MinisignKey;
using testing::TempDir;

class Minisign : public ::testing::Test {
 protected:
  // Key generation runs an external process, so both pairs are made once and shared; dropping dir_
  // at the end deletes them with the folder.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    ours_ = MinisignKey::make(dir_->path(), "ours");
    theirs_ = MinisignKey::make(dir_->path(), "theirs");
  }
  static void TearDownTestSuite() { dir_.reset(); }

  std::filesystem::path file(const std::string& content) {
    const auto path = dir_->path() / "installer.run";
    testing::write_text(path, content);
    return path;
  }
  // On a parse failure the test is marked failed and an empty PublicKey is returned, so later
  // checks fail rather than crash.
  static PublicKey key(const MinisignKey& k) {
    auto parsed = parse_public_key(testing::read_text(k.pub));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : PublicKey{};
  }
  static Signature signature(const std::string& text) {
    auto parsed = parse_signature(text);
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : Signature{};
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline MinisignKey ours_;
  static inline MinisignKey theirs_;
};

TEST_F(Minisign, BothFormsVerifyAndAnyChangeIsRefused) {
  const std::string content = "#!/bin/sh\necho installing\n";
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
    const Signature sig = signature(ours_.sign(file(content), legacy, "timestamp:1 file:i.run"));
    // The default form is prehashed; the legacy -l form is not.
    EXPECT_EQ(sig.prehashed, !legacy);
    EXPECT_EQ(sig.trusted_comment, "timestamp:1 file:i.run");
    EXPECT_TRUE(verify_signature(key(ours_), sig, content));

    std::string tampered = content;
    // Byte 12 is the h of echo; flipping its low bit turns it into i.
    tampered[12] ^= 1;
    EXPECT_EQ(verify_signature(key(ours_), sig, tampered).error(),
              "the signature does not match the file");
    // Dropping the final newline alone is enough to break the match.
    EXPECT_EQ(verify_signature(key(ours_), sig, content.substr(0, content.size() - 1)).error(),
              "the signature does not match the file");

    Signature edited = sig;
    edited.trusted_comment = "timestamp:2 file:i.run";
    EXPECT_EQ(verify_signature(key(ours_), edited, content).error(),
              "the trusted comment's signature does not verify");
  }
}

TEST_F(Minisign, AnotherKeysSignatureIsRefusedByKeyIdAndByKey) {
  const std::string content = "payload";
  Signature sig = signature(theirs_.sign(file(content)));
  const PublicKey mine = key(ours_);
  // When the key ids differ, the refusal names both, the signer's first.
  EXPECT_EQ(verify_signature(mine, sig, content).error(),
            "the signature was made with key " + key_id_text(key(theirs_).key_id) +
                ", not with key " + key_id_text(mine.key_id));
  // Claiming our key id does not make their signature ours.
  sig.key_id = mine.key_id;
  EXPECT_EQ(verify_signature(mine, sig, content).error(), "the signature does not match the file");
}

TEST_F(Minisign, KeyIdsReadAsMinisignPrintsThem) {
  const std::string pub = testing::read_text(ours_.pub);
  // "untrusted comment: minisign public key 1D31E443444AF0F1"
  const auto start = pub.find("public key ") + 11;
  const auto id = pub.substr(start, pub.find('\n') - start);
  EXPECT_EQ(key_id_text(key(ours_).key_id), id);
  // Without leading zeros, as minisign's own output shows them.
  EXPECT_EQ(key_id_text({0x1D, 0x1B, 0x97, 0x48, 0x48, 0x0B, 0x3C, 0x03}), "33C0B4848971B1D");
  EXPECT_EQ(key_id_text({}), "0");
}

TEST_F(Minisign, MalformedFilesAreRefused) {
  const std::string good = ours_.sign(file("x"));
  // line(n) returns the n-th line of the good signature, counting from zero, by skipping n
  // newlines.
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string four_lines =
      "a signature is four lines: untrusted comment, signature, trusted comment, global signature";
  // The cases in order: empty text, and only three lines. Then a first line that is not an
  // untrusted comment, and a second untrusted comment where the trusted one belongs. Then a
  // damaged signature line, and the 64-byte global signature in the signature's place. Last, a
  // changed algorithm prefix, and a stray character after the global signature.
  const Case cases[] = {
      {"", four_lines},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n", four_lines},
      {line(1) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n", four_lines},
      {line(0) + "\n" + line(1) + "\nuntrusted comment: x\n" + line(3) + "\n", four_lines},
      {line(0) + "\n" + line(1).substr(3) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature line is not valid Base64"},
      {line(0) + "\n" + line(3) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature line has 64 bytes, expected 74"},
      {line(0) + "\nRVg" + line(1).substr(3) + "\n" + line(2) + "\n" + line(3) + "\n",
       "unknown signature algorithm"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "!\n",
       "the global signature line is not valid Base64"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature(c.text);
    ASSERT_FALSE(sig) << c.text;
    EXPECT_EQ(sig.error(), c.error) << c.text;
  }
  EXPECT_TRUE(parse_signature(good));
  // CRLF line endings, as a file edited on another system may have.
  std::string crlf;
  for (int i = 0; i < 4; ++i) crlf += line(i) + "\r\n";
  EXPECT_TRUE(parse_signature(crlf));

  // A bare key line with no comment line before it is refused. So is a key line of four Base64
  // characters, which decode to only 3 bytes.
  EXPECT_EQ(parse_public_key("RWQ8lubjUoXal7LATfmlXrH6aNOoSzwR9toNOt0yFonwxiLHEv4e9Xf0").error(),
            "a public key is an untrusted comment line and a key line");
  EXPECT_EQ(parse_public_key("untrusted comment: k\nRWQ8\n").error(),
            "the key line has 3 bytes, expected 42");
}

}  // namespace
}  // namespace lirra::updater
