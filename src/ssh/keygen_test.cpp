#include "ssh/keygen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "temp_home.hpp"

namespace ssh {
namespace {

namespace fs = platform::fs;

// Checks a generated pair with OpenSSH's own tool: the private key loads
// unencrypted and derives exactly the stored public line.
class KeyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::lookPath("ssh-keygen")) GTEST_SKIP() << "ssh-keygen not installed";
  }

  platform::RunResult keygen(std::vector<std::string> args) {
    return platform::run({.program = "ssh-keygen",
                          .args = std::move(args),
                          .out = platform::StreamMode::kCollect,
                          .err = platform::StreamMode::kCollect});
  }

  // Returns the `ssh-keygen -l` line of the public key.
  std::string check(const KeyPair& pair) {
    const std::string priv = dir + "/key";
    EXPECT_TRUE(fs::replaceFile(priv, pair.privateKey, 0600));
    EXPECT_TRUE(fs::replaceFile(priv + ".pub", pair.publicKey, 0644));
    auto derived = keygen({"-y", "-P", "", "-f", priv});
    EXPECT_TRUE(derived.ok()) << derived.err;
    EXPECT_EQ(derived.out, pair.publicKey);
    auto fingerprint = keygen({"-l", "-f", priv + ".pub"});
    EXPECT_TRUE(fingerprint.ok()) << fingerprint.err;
    return fingerprint.out;
  }

  testing_support::TempHome home;
  std::string dir = home.root();
};

TEST_F(KeyCheck, Types) {
  struct Case {
    std::string type, armour, publicPrefix, bits;
  } cases[] = {
      {"ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n", "ssh-ed25519 ", "256 "},
      {"rsa-2048", "-----BEGIN RSA PRIVATE KEY-----\n", "ssh-rsa ", "2048 "},
      {"rsa", "-----BEGIN RSA PRIVATE KEY-----\n", "ssh-rsa ", "4096 "},
  };
  for (const auto& c : cases) {
    auto pair = generateKeyPair(c.type);
    ASSERT_TRUE(pair) << c.type << ": " << pair.error().message;
    EXPECT_TRUE(platform::startsWith(pair->privateKey, c.armour)) << c.type;
    EXPECT_TRUE(platform::endsWith(pair->privateKey, "-----\n")) << c.type;
    EXPECT_TRUE(platform::startsWith(pair->publicKey, c.publicPrefix)) << c.type;
    EXPECT_EQ(platform::fields(pair->publicKey).size(), 2u) << "no comment: " << pair->publicKey;
    EXPECT_TRUE(platform::endsWith(pair->publicKey, "\n")) << c.type;
    EXPECT_TRUE(platform::startsWith(check(*pair), c.bits)) << c.type;
  }
}

TEST_F(KeyCheck, EveryCallMakesANewKey) {
  auto a = generateED25519();
  auto b = generateED25519();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->publicKey, b->publicKey);
  EXPECT_NE(a->privateKey, b->privateKey);
}

TEST(GenerateKeyPair, RefusesUnknownWords) {
  for (std::string type : {"RSA", "Ed25519", "dsa", "", "rsa-4096"}) {
    auto pair = generateKeyPair(type);
    ASSERT_FALSE(pair) << type;
    EXPECT_EQ(pair.error().message, "unsupported key type: " + type + " (supported: ed25519, rsa, rsa-2048)");
  }
}

}  // namespace
}  // namespace ssh
