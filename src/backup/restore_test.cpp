#include "backup/restore.hpp"

#include <gtest/gtest.h>

#include "temp_home.hpp"
#include "git/git_config.hpp"

namespace backup {
namespace {

using testing_support::TempHome;

TEST(RestoredSSHConfig, NamedKeywordsFirstAndAnEmptyLineAfterEveryBlock) {
  struct Case {
    const char* name;
    std::vector<HostBlock> hosts;
    std::string want;
  };
  const Case cases[] = {
      {"no blocks", {}, ""},
      {"only Host", {{.host = "x"}}, "Host x\n\n"},
      {"the four named keywords in order",
       {{.host = "gh", .hostName = "srv1", .user = "git", .identityFile = "~/.ssh/k"}},
       "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n"},
      {"other options after the named ones",
       {{"a b", "h", "u", "2222", "/k", {{"identitiesonly", "yes"}, {"match", "host c"}}}, {.host = "z", .port = "22"}},
       "Host a b\n  HostName h\n  User u\n  Port 2222\n  IdentityFile /k\n  identitiesonly yes\n  match host c\n\n"
       "Host z\n  Port 22\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restoredSSHConfig(Snapshot{.sshHosts = c.hosts}), c.want);
  }
}

Snapshot sample() {
  Snapshot b{.gitUserName = "Ada", .gitUserEmail = "ada@example.com"};
  b.sshHosts = {{.host = "gh", .hostName = "srv1", .user = "git", .identityFile = "~/.ssh/k"}};
  b.sshKeys = {{"~/.ssh/k", {"PRIVATE\n", "PUBLIC\n"}}};
  return b;
}

TEST(Restore, WritesIdentityKeysAndConfigWithNewFileModes) {
  TempHome home;
  ASSERT_TRUE(restore(sample()));
  EXPECT_EQ(git::gitConfigGet("user.name").value_or("?"), "Ada");
  EXPECT_EQ(git::gitConfigGet("user.email").value_or("?"), "ada@example.com");
  EXPECT_EQ(home.mode(".ssh"), 0700u);
  EXPECT_EQ(home.read(".ssh/k"), "PRIVATE\n");
  EXPECT_EQ(home.mode(".ssh/k"), 0600u);
  EXPECT_EQ(home.read(".ssh/k.pub"), "PUBLIC\n");
  EXPECT_EQ(home.mode(".ssh/k.pub"), 0644u);
  EXPECT_EQ(home.read(".ssh/config"), "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n");
  EXPECT_EQ(home.mode(".ssh/config"), 0644u);
}

TEST(Restore, ExistingFilesKeepTheirModesAndEmptyIdentityIsLeftAlone) {
  TempHome home;
  home.write(".gitconfig", "[user]\n\tname = Keep Me\n");
  home.write(".ssh/config", "Host old\n", 0600);
  home.write(".ssh/k", "OLD", 0640);
  home.write(".ssh/k.pub", "OLD", 0600);
  Snapshot b = sample();
  b.gitUserName = "";
  ASSERT_TRUE(restore(b));
  EXPECT_EQ(git::gitConfigGet("user.name").value_or("?"), "Keep Me");
  EXPECT_EQ(home.mode(".ssh/config"), 0600u);
  EXPECT_EQ(home.mode(".ssh/k"), 0640u);
  EXPECT_EQ(home.mode(".ssh/k.pub"), 0600u);
  EXPECT_EQ(home.read(".ssh/k"), "PRIVATE\n");
}

TEST(Restore, NoBlocksLeaveAnEmptyConfig) {
  TempHome home;
  home.write(".ssh/config", "Host old\n");
  ASSERT_TRUE(restore(Snapshot{}));
  EXPECT_EQ(home.read(".ssh/config"), "");
}

TEST(Restore, StopsAtTheFirstFailureAndKeepsTheOldConfig) {
  struct Case {
    const char* name;
    std::function<void(TempHome&, Snapshot&)> setup;
    std::function<std::string(TempHome&)> want;
  };
  const Case cases[] = {
      {"key in a missing directory",
       [](TempHome& h, Snapshot& b) { b.sshKeys = {{h.path("nowhere/k"), {"P", "Q"}}}; },
       [](TempHome& h) {
         return "failed to write private key " + h.path("nowhere/k") + ": open " + h.path("nowhere/k") +
                ": no such file or directory";
       }},
      {"public key path is a directory",
       [](TempHome& h, Snapshot&) { std::filesystem::create_directories(h.path(".ssh/k.pub")); },
       [](TempHome& h) {
         return "failed to write public key " + h.path(".ssh/k.pub") + ": open " + h.path(".ssh/k.pub") +
                ": is a directory";
       }},
      {".ssh is a file",
       [](TempHome& h, Snapshot&) {
         std::filesystem::remove_all(h.path(".ssh"));
         h.write(".ssh", "not a directory");
       },
       [](TempHome& h) {
         return "failed to create .ssh directory: mkdir " + h.path(".ssh") + ": not a directory";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.write(".ssh/config", "Host old\n");
    Snapshot b = sample();
    c.setup(home, b);
    auto s = restore(b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.want(home));
    if (std::filesystem::is_directory(home.path(".ssh"))) EXPECT_EQ(home.read(".ssh/config"), "Host old\n");
  }
}

TEST(Restore, GitFailureStopsBeforeAnyFile) {
  TempHome home;
  std::filesystem::create_directories(home.path(".gitconfig"));  // git cannot write its global file
  auto s = restore(sample());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("failed to set git user.name: exit status ")) << s.error().message;
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh")));
}

}  // namespace
}  // namespace backup
