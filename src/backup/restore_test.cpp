#include "backup/restore.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "backup/check.hpp"
#include "git/git_config.hpp"
#include "ssh_dash_g.hpp"
#include "temp_home.hpp"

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
      {"key directory inside .ssh is a file",
       [](TempHome& h, Snapshot& b) {
         h.write(".ssh/sub", "a file");
         b.sshKeys = {{"~/.ssh/sub/k", {"P", "Q"}}};
       },
       [](TempHome& h) {
         return "failed to write private key " + h.path(".ssh/sub/k") + ": mkdir " + h.path(".ssh/sub") +
                ": not a directory";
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
       [](TempHome& h) { return "failed to create .ssh directory: mkdir " + h.path(".ssh") + ": not a directory"; }},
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
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/k")));
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/config")));
}

TEST(KeyPathInside, OnlyFilesInsideTheRealSSHDirectory) {
  struct Case {
    const char* name;
    std::string identityFile;  // "~/" is this home; "@/" is the home written out in full
    std::function<void(TempHome&)> setup;
    std::optional<KeySkip> skip;  // nullopt: allowed, at the expanded path
  };
  auto none = [](TempHome&) {};
  const Case cases[] = {
      {"plain key", "~/.ssh/id_ed25519", none, std::nullopt},
      {"key in a new subdirectory", "~/.ssh/keys/work", none, std::nullopt},
      {"climbing out and back in", "~/.ssh/../.ssh/id", none, std::nullopt},
      {"absolute path inside", "@/.ssh/id", none, std::nullopt},
      {"climbing out with ..", "~/.ssh/../.bashrc", none, KeySkip::kOutside},
      {"home file", "~/.bashrc", none, KeySkip::kOutside},
      {"other dot directory", "~/.config/x", none, KeySkip::kOutside},
      {"system file", "/etc/passwd", none, KeySkip::kOutside},
      {"relative path", ".ssh/id", none, KeySkip::kOutside},
      {"another user's home", "~root/.ssh/id", none, KeySkip::kOutside},
      {"the SSH directory itself", "~/.ssh", none, KeySkip::kOutside},
      {"a prefix that is not the directory", "~/.sshx/id", none, KeySkip::kOutside},
      {"subdirectory that is a link out", "~/.ssh/out/id",
       [](TempHome& h) {
         std::filesystem::create_directories(h.path("elsewhere"));
         std::filesystem::create_directory_symlink(h.path("elsewhere"), h.path(".ssh/out"));
       },
       KeySkip::kLinkOutside},
      {"link out above a missing directory", "~/.ssh/out/new/id",
       [](TempHome& h) {
         std::filesystem::create_directories(h.path("elsewhere"));
         std::filesystem::create_directory_symlink(h.path("elsewhere"), h.path(".ssh/out"));
       },
       KeySkip::kLinkOutside},
      {"key file that is a link out", "~/.ssh/id",
       [](TempHome& h) {
         h.write(".bashrc", "x");
         std::filesystem::create_symlink(h.path(".bashrc"), h.path(".ssh/id"));
       },
       KeySkip::kLinkOutside},
      {"public key file that is a link out", "~/.ssh/id",
       [](TempHome& h) { std::filesystem::create_symlink("/etc/hostname", h.path(".ssh/id.pub")); },
       KeySkip::kLinkOutside},
      {"dangling link", "~/.ssh/id",
       [](TempHome& h) { std::filesystem::create_symlink(h.path("gone"), h.path(".ssh/id")); }, KeySkip::kLinkOutside},
      {"link that stays inside", "~/.ssh/id",
       [](TempHome& h) {
         h.write(".ssh/real", "x");
         std::filesystem::create_symlink("real", h.path(".ssh/id"));
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    std::filesystem::create_directories(home.path(".ssh"));
    c.setup(home);
    std::string text = c.identityFile;
    if (text.starts_with("@/")) text = home.path(text.substr(2));
    KeySkip why;
    auto path = keyPathInside(text, home.path(".ssh"), &why);
    if (!c.skip) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(*path, expandPath(text));
    } else {
      ASSERT_FALSE(path) << *path;
      EXPECT_EQ(why, *c.skip);
    }
  }
}

TEST(KeyPathInside, ASymlinkedSSHDirectoryIsJudgedByItsTarget) {
  TempHome home;
  std::filesystem::create_directories(home.path("dotfiles/ssh"));
  std::filesystem::create_directory_symlink(home.path("dotfiles/ssh"), home.path(".ssh"));
  KeySkip why;
  auto inside = keyPathInside("~/.ssh/id", home.path(".ssh"), &why);
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(*inside, home.path(".ssh/id"));
  std::filesystem::create_symlink(home.path("dotfiles/other"), home.path("dotfiles/ssh/id2"));
  EXPECT_FALSE(keyPathInside("~/.ssh/id2", home.path(".ssh"), &why));
  EXPECT_EQ(why, KeySkip::kLinkOutside);
}

TEST(Restore, KeysOutsideTheSSHDirectoryAreSkippedAndTheRestIsRestored) {
  TempHome home;
  home.write(".bashrc", "MINE\n");
  Snapshot b = sample();
  b.sshHosts.push_back({.host = "evil", .identityFile = "~/.ssh/../.bashrc"});
  b.sshHosts.push_back({.host = "sys", .identityFile = "/etc/passwd"});
  b.sshKeys["~/.ssh/../.bashrc"] = {"EVIL", "EVIL"};
  b.sshKeys["/etc/passwd"] = {"EVIL", "EVIL"};
  auto outcome = restore(b);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->keysWritten, 1u);
  EXPECT_EQ(outcome->sshDir, home.path(".ssh"));
  ASSERT_EQ(outcome->skipped.size(), 2u);
  EXPECT_EQ(outcome->skipped[0].identityFile, "/etc/passwd");
  EXPECT_EQ(outcome->skipped[1].identityFile, "~/.ssh/../.bashrc");
  EXPECT_EQ(home.read(".bashrc"), "MINE\n");
  EXPECT_FALSE(std::filesystem::exists(home.path(".bashrc.pub")));
  EXPECT_EQ(home.read(".ssh/k"), "PRIVATE\n");
  EXPECT_EQ(home.read(".ssh/config"),
            "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n"
            "Host evil\n  IdentityFile ~/.ssh/../.bashrc\n\n"
            "Host sys\n  IdentityFile /etc/passwd\n\n");
}

TEST(Restore, TheStoredTextIsWrittenAsItIs) {
  TempHome home;
  Snapshot b = sample();
  b.sshConfigText = "User root\r\n# mine\nHost gh\n  HostName srv1\nMatch all\n  ForwardAgent no";
  auto outcome = restore(b);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(home.read(".ssh/config"), *b.sshConfigText);
  EXPECT_EQ(home.read(".ssh/k"), "PRIVATE\n");
}

TEST(RestoredSSHConfig, StoredTextsReadBackAsTheClientReadTheOriginalLine) {
  // Old backups hold each value as the text after the keyword, quotes and
  // trailing comments included; written back verbatim on one line the client
  // reads what it read from the original.
  Snapshot b;
  b.sshHosts = {{.host = "a \"b\"",
                 .hostName = "srv.example",
                 .user = "bob # work",
                 .port = "= 2222",
                 .otherOptions = {{"localforward", "8080 localhost:80"}, {"proxycommand", "sh -c \"nc %h %p\""}}}};
  for (const auto& h : b.sshHosts) ASSERT_TRUE(checkHostBlock(h));
  testing_support::SSHDashG ssh;
  for (const char* alias : {"a", "b"}) {
    SCOPED_TRACE(alias);
    auto view = ssh.resolve(restoredSSHConfig(b), alias);
    ASSERT_TRUE(view.accepted) << view.error;
    EXPECT_EQ(view.get("hostname"), "srv.example");
    EXPECT_EQ(view.get("user"), "bob");
    EXPECT_EQ(view.get("port"), "2222");
    EXPECT_EQ(view.get("localforward"), "8080 [localhost]:80");
    EXPECT_EQ(view.get("proxycommand"), "sh -c \"nc %h %p\"");
  }
}

}  // namespace
}  // namespace backup
