#include "backup/backup.hpp"

#include <gtest/gtest.h>

#include "temp_home.hpp"

namespace backup {
namespace {

using testing_support::TempHome;

TEST(ExpandPath, ExpandsOnlyTildeSlash) {
  TempHome home;
  struct Case {
    std::string home, in, want;
  };
  const Case cases[] = {
      {"/home/u", "~/.ssh/id_ed25519", "/home/u/.ssh/id_ed25519"},
      {"/home/u/", "~/a/../b//c/./", "/home/u/b/c"},
      {"/home/u", "~/", "/home/u"},
      {"/home/u", "~", "~"},
      {"/home/u", "~bob/.ssh/id", "~bob/.ssh/id"},
      {"/home/u", ".ssh/id", ".ssh/id"},
      {"/home/u", "/etc/keys/id", "/etc/keys/id"},
      {"", "~/.ssh/id", ".ssh/id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home + " " + c.in);
    ::setenv("HOME", c.home.c_str(), 1);
    EXPECT_EQ(expandPath(c.in), c.want);
  }
}

class Capture : public testing::Test {
 protected:
  TempHome home;
  void identity() { home.write(".gitconfig", "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n"); }
};

TEST_F(Capture, ReadsIdentityHostsAndOneKeyPerIdentityText) {
  identity();
  std::string abs = home.path("keys/deploy");
  home.write(".ssh/config",
             "Host one\n  HostName srv1\n  IdentityFile ~/.ssh/id_a\n"
             "Host two\n  User git\n"
             "Host three\n  IdentityFile ~/.ssh/id_a\n"
             "Host four\n  IdentityFile " +
                 abs + "\n");
  home.write(".ssh/id_a", "PRIVATE A\n", 0600);
  home.write(".ssh/id_a.pub", "ssh-ed25519 AAAA a\n");
  home.write("keys/deploy", "PRIVATE D", 0600);
  home.write("keys/deploy.pub", "");

  auto backup = capture();
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_EQ(backup->gitUserName, "Ada Lovelace");
  EXPECT_EQ(backup->gitUserEmail, "ada@example.com");
  ASSERT_EQ(backup->sshHosts.size(), 4u);
  EXPECT_EQ(backup->sshHosts[1], (HostBlock{.host = "two", .user = "git"}));
  std::map<std::string, KeyPair> want{{"~/.ssh/id_a", {"PRIVATE A\n", "ssh-ed25519 AAAA a\n"}},
                                      {abs, {"PRIVATE D", ""}}};
  EXPECT_EQ(backup->sshKeys, want);
  EXPECT_EQ(backup->sshConfigText, home.read(".ssh/config"));
}

TEST_F(Capture, KeepsTheFileTextAndRefusesOneTheClientCannotRead) {
  const std::string text = "User root\r\n# mine\nMatch host x\n  Port 1\nHost a\n  HostName srv";
  home.write(".ssh/config", text);
  auto kept = capture();
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->sshConfigText, text);
  EXPECT_EQ(kept->sshHosts, (std::vector<HostBlock>{{.host = "a", .hostName = "srv"}}));

  home.write(".ssh/config", "Host a\n  ProxyCommand \"nc %h\n");
  auto refused = capture();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "failed to parse SSH config: " + home.path(".ssh/config") + ": line 2 has an unclosed quote");
}

TEST_F(Capture, TwoTextsForOneFileGiveTwoEqualEntries) {
  home.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/k\nHost b\n  IdentityFile " + home.path(".ssh/k") + "\n");
  home.write(".ssh/k", "K");
  home.write(".ssh/k.pub", "K.pub");
  auto backup = capture();
  ASSERT_TRUE(backup) << backup.error().message;
  ASSERT_EQ(backup->sshKeys.size(), 2u);
  EXPECT_EQ(backup->sshKeys["~/.ssh/k"], backup->sshKeys[home.path(".ssh/k")]);
}

TEST_F(Capture, NoConfigFileStillCarriesTheIdentity) {
  identity();
  auto backup = capture();
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_EQ(*backup, (Snapshot{.gitUserName = "Ada Lovelace", .gitUserEmail = "ada@example.com"}));
}

TEST_F(Capture, UnsetIdentityLeavesFieldsEmpty) {
  home.write(".ssh/config", "Host a\n");
  auto backup = capture();
  ASSERT_TRUE(backup) << backup.error().message;
  EXPECT_EQ(backup->gitUserName, "");
  EXPECT_EQ(backup->gitUserEmail, "");
  EXPECT_EQ(backup->sshHosts.size(), 1u);
}

TEST_F(Capture, FailsWhenAnyKeyFileIsMissing) {
  struct Case {
    const char* name;
    bool privateKey, publicKey;
    std::string want;
  };
  std::string key = home.path(".ssh/k");
  const Case cases[] = {
      {"no .pub companion", true, false,
       "failed to read public key " + key + ".pub: open " + key + ".pub: no such file or directory"},
      {"no private key", false, true,
       "failed to read private key " + key + ": open " + key + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path(".ssh"));
    home.write(".ssh/config", "Host ok\nHost a\n  IdentityFile ~/.ssh/k\n");
    if (c.privateKey) home.write(".ssh/k", "K");
    if (c.publicKey) home.write(".ssh/k.pub", "K.pub");
    auto backup = capture();
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().message, c.want);
  }
}

TEST_F(Capture, UnreadableConfigFails) {
  std::filesystem::create_directories(home.path(".ssh/config"));
  auto backup = capture();
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error().message,
            "failed to parse SSH config: read " + home.path(".ssh/config") + ": is a directory");
}

}  // namespace
}  // namespace backup
