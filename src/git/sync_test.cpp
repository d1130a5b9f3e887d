#include "git/sync.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "fake_vault_client.hpp"
#include "git/apply_internal.hpp"
#include "git/sync_internal.hpp"
#include "gitconfig/global_write.hpp"
#include "gitconfig/run.hpp"
#include "platform/fs.hpp"
#include "temp_home.hpp"

namespace git {
namespace {

namespace fs = platform::fs;
using testing_support::FakeVaultClient;

const std::string kWork = "secret/tarn-cli/git/work";

TEST(DetectKeyType, ArmourDecides) {
  struct Case {
    std::string key, want;
  } cases[] = {
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519 ...", "ed25519"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\necdsa-sha2-nistp256", "ecdsa"},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA (an rsa key in openssh armour)", "ed25519"},
      {"-----BEGIN RSA PRIVATE KEY-----\n", "rsa"},
      {"-----BEGIN EC PRIVATE KEY-----\n", "ecdsa"},
      {"-----BEGIN DSA PRIVATE KEY-----\n", "dsa"},
      {"-----BEGIN PRIVATE KEY-----\n", "unknown"},
      {"", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectKeyType(c.key), c.want) << c.key;
}

TEST(DefaultHost, KnownProvidersAndOthers) {
  EXPECT_EQ(defaultHost("github"), "github.com");
  EXPECT_EQ(defaultHost("gitlab"), "gitlab.com");
  EXPECT_EQ(defaultHost("GitHub"), "GitHub");
  EXPECT_EQ(defaultHost("git.corp"), "git.corp");
}

// A throwaway HOME with ~/.ssh, so git's global configuration is ours.
class SyncHome : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = home.root();
    paths = Paths{.sshDir = dir + "/.ssh", .sshConfig = dir + "/.ssh/config"};
    ASSERT_TRUE(fs::mkdirAll(paths.sshDir));
  }
  void writeKeys(const std::string& provider, const std::string& priv, const std::string& pub) {
    ASSERT_TRUE(fs::replaceFile(paths.sshDir + "/tarn_work_" + provider, priv, 0600));
    ASSERT_TRUE(fs::replaceFile(paths.sshDir + "/tarn_work_" + provider + ".pub", pub, 0644));
  }

  testing_support::TempHome home;
  std::string dir;
  Paths paths;
};

TEST_F(SyncHome, FindAppliedBlock) {
  const std::string key = "~/.ssh/tarn_work_github";
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> aliases;
    std::string host, hostName, user;  // host empty: not found
  } cases[] = {
      {"plain block",
       "Host github.com\n  HostName ssh.github.com\n  User \"Ann Lee\"\n",
       {"github.com"},
       "github.com",
       "ssh.github.com",
       "Ann Lee"},
      {"no HostName line", "Host github.com\n  User git\n", {"github.com"}, "github.com", "", "git"},
      {"several patterns match none", "Host github.com gh\n  HostName x\n", {"github.com"}, "", "", ""},
      {"first matching block wins, as for the client",
       "Host github.com\n  HostName first\nHost github.com\n  User second\n",
       {"github.com"},
       "github.com",
       "first",
       ""},
      {"lower-case host starts a block; a tab separates like a blank",
       "host github.com\n  HostName no\nHost github.com\n  HostName yes\nHost\tother\n  User u\n",
       {"github.com"},
       "github.com",
       "no",
       ""},
      {"Match closes the block; comments skipped",
       "Host github.com\n# HostName no\nMatch all\n  User=x\n  hostname   a\n",
       {"github.com"},
       "github.com",
       "",
       ""},
      {"a later Host line closes the block",
       "Host github.com\nHost other\n  User u\n",
       {"github.com"},
       "github.com",
       "",
       ""},
      {"the key's block before any alias",
       "Host github.com\n  HostName plain\nHost gh-work\n  HostName github.com\n  IdentityFile " + key + "\n",
       {"github.com"},
       "gh-work",
       "github.com",
       ""},
      {"a key named in a block of several patterns is not ours",
       "Host a b\n  IdentityFile " + key + "\nHost gh-work\n  HostName h\n",
       {"gh-work", "github.com"},
       "gh-work",
       "h",
       ""},
      {"the stored alias before the default host",
       "Host github.com\n  HostName plain\nHost gh-work\n  HostName real.example\n",
       {"gh-work", "github.com"},
       "gh-work",
       "real.example",
       ""},
      {"HostName read as the client expands it",
       "Host gh-work\n  HostName 100%%.example\n",
       {"gh-work"},
       "gh-work",
       "100%.example",
       ""},
      {"HostName %h is the alias", "Host gh-work\n  HostName %h\n", {"gh-work"}, "gh-work", "gh-work", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fs::replaceFile(paths.sshConfig, c.config, 0600));
    auto got = findAppliedBlock(paths.sshConfig, key, c.aliases);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message;
    if (c.host.empty()) {
      EXPECT_FALSE(*got) << c.name;
      continue;
    }
    ASSERT_TRUE(*got) << c.name;
    EXPECT_EQ((*got)->host, c.host) << c.name;
    EXPECT_EQ((*got)->hostName, c.hostName) << c.name;
    EXPECT_EQ((*got)->user, c.user) << c.name;
  }
  ASSERT_TRUE(fs::replaceFile(paths.sshConfig, "Host gh\n  HostName %d\n", 0600));
  auto unknownToken = findAppliedBlock(paths.sshConfig, key, {"gh"});
  EXPECT_FALSE(unknownToken);
  std::filesystem::remove(paths.sshConfig);
  auto missing = findAppliedBlock(paths.sshConfig, key, {"github.com"});
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(fs::mkdirAll(paths.sshConfig));  // there but unreadable: an error, not "no block"
  auto unreadable = findAppliedBlock(paths.sshConfig, key, {"github.com"});
  EXPECT_FALSE(unreadable);
  std::filesystem::remove(paths.sshConfig);
}

TEST_F(SyncHome, ReadLocalProvider) {
  ASSERT_TRUE(gitconfig::runGitConfig("user.name", "Ann Lee"));
  writeKeys("github", "-----BEGIN RSA PRIVATE KEY-----\nX\n", "ssh-rsa AAA\n");
  ASSERT_TRUE(fs::replaceFile(paths.sshConfig, "Host github.com\n  HostName ssh.github.com\n", 0600));
  auto local = readLocalProvider("work", "github", paths, "");
  ASSERT_TRUE(local) << local.error().message;
  EXPECT_EQ(local->provider, "github");
  EXPECT_EQ(local->userName, "Ann Lee");
  EXPECT_EQ(local->userEmail, "");  // unset: not an error
  EXPECT_EQ(local->sshHost, "github.com");
  EXPECT_EQ(local->sshHostname, "ssh.github.com");
  EXPECT_EQ(local->sshKeyType, "rsa");
  EXPECT_EQ(local->sshPrivateKey, "-----BEGIN RSA PRIVATE KEY-----\nX\n");
  EXPECT_EQ(local->sshPublicKey, "ssh-rsa AAA\n");
  EXPECT_EQ(local->pat, "");

  std::filesystem::remove(paths.sshConfig);
  auto noConfig = readLocalProvider("work", "github", paths, "");
  ASSERT_TRUE(noConfig);
  EXPECT_EQ(noConfig->sshHostname, "github.com");

  auto noKey = readLocalProvider("work", "gitlab", paths, "");
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().message, "failed to read private key " + paths.sshDir + "/tarn_work_gitlab: open " +
                                       paths.sshDir + "/tarn_work_gitlab: no such file or directory");
  ASSERT_TRUE(fs::replaceFile(paths.sshDir + "/tarn_work_gitlab", "k", 0600));
  auto noPub = readLocalProvider("work", "gitlab", paths, "");
  ASSERT_FALSE(noPub);
  EXPECT_EQ(noPub.error().message.rfind("failed to read public key " + paths.sshDir + "/tarn_work_gitlab.pub: ", 0),
            0u);
}

TEST_F(SyncHome, PushKeepsOtherFieldsAndStopsAtTheFirstFailure) {
  ASSERT_TRUE(gitconfig::runGitConfig("user.email", "ann@example.com"));
  writeKeys("github", "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519\n", "ssh-ed25519 AAA\n");
  FakeVaultClient vault;
  vault.secrets[kWork + "/github"] = {
      {"pat", "tok"}, {"gh_username", "ann-gh"}, {"github_pat", "old"}, {"user_name", "Stored"}};
  auto s = pushProfile(vault, "work", {"github", "gitlab"}, paths, "github");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("failed to read local config for provider gitlab: failed to read private key ", 0),
            0u)
      << s.error().message;
  EXPECT_EQ(vault.secrets[kWork + "/github"],
            (vault::Secret{{"pat", "tok"},
                           {"gh_username", "ann-gh"},
                           {"github_pat", "old"},
                           {"user_name", "Stored"},
                           {"user_email", "ann@example.com"},
                           {"ssh_host", "github.com"},
                           {"ssh_hostname", "github.com"},
                           {"ssh_key_type", "ed25519"},
                           {"ssh_private_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nssh-ed25519\n"},
                           {"ssh_public_key", "ssh-ed25519 AAA\n"}}));
  EXPECT_FALSE(vault.secrets.count(kWork + "/gitlab"));

  vault.failing.insert("put " + kWork + "/github");
  auto putFails = pushProfile(vault, "work", {"github"}, paths, "github");
  ASSERT_FALSE(putFails);
  EXPECT_EQ(putFails.error().message, "failed to push github: vault kv put failed: exit status 2");
}

// A setting the machine lacks never blanks the stored one; only a stored
// value worth keeping is reported.
TEST_F(SyncHome, PushNeverBlanksTheStoredIdentity) {
  writeKeys("github", "GH", "GHPUB");
  struct Case {
    const char* name;
    std::optional<std::string> localName, localEmail;  // nullopt: unset
    vault::Secret stored;
    std::string wantName, wantEmail;  // "-": the field stays absent
    std::vector<std::string> kept;    // "field/setting" of each report
  };
  const Case cases[] = {
      {"name unset",
       std::nullopt,
       "new@example.com",
       {{"user_name", "Stored"}, {"user_email", "old@example.com"}},
       "Stored",
       "new@example.com",
       {"user_name/user.name"}},
      {"both unset",
       std::nullopt,
       std::nullopt,
       {{"user_name", "Stored"}, {"user_email", "old@example.com"}},
       "Stored",
       "old@example.com",
       {"user_name/user.name", "user_email/user.email"}},
      {"set empty",
       "",
       "",
       {{"user_name", "Stored"}, {"user_email", "old@example.com"}},
       "Stored",
       "old@example.com",
       {"user_name/user.name", "user_email/user.email"}},
      {"nothing stored either", std::nullopt, std::nullopt, {}, "-", "-", {}},
      {"stored empty", std::nullopt, "new@example.com", {{"user_name", ""}}, "", "new@example.com", {}},
      {"both set", "Ann Lee", "ann@example.com", {{"user_name", "Stored"}}, "Ann Lee", "ann@example.com", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home.path(".gitconfig"));
    if (c.localName) ASSERT_TRUE(gitconfig::runGitConfig("user.name", *c.localName));
    if (c.localEmail) ASSERT_TRUE(gitconfig::runGitConfig("user.email", *c.localEmail));
    FakeVaultClient vault;
    vault.secrets[kWork + "/github"] = c.stored;
    std::vector<KeptIdentity> kept;
    ASSERT_TRUE(pushProfile(vault, "work", {"github"}, paths, "github", &kept));
    const auto& secret = vault.secrets[kWork + "/github"];
    auto fieldOr = [&](const char* f) { return secret.count(f) ? secret.at(f) : std::string("-"); };
    EXPECT_EQ(fieldOr("user_name"), c.wantName);
    EXPECT_EQ(fieldOr("user_email"), c.wantEmail);
    EXPECT_EQ(secret.at("ssh_private_key"), "GH");
    std::vector<std::string> reported;
    for (const auto& k : kept) {
      EXPECT_EQ(k.path, kWork + "/github");
      reported.push_back(k.field + "/" + k.setting);
    }
    EXPECT_EQ(reported, c.kept);
  }
}

TEST_F(SyncHome, PushWritesTheMachineIdentityOnlyToItsProvider) {
  ASSERT_TRUE(gitconfig::runGitConfig("user.name", "Ann Lee"));
  ASSERT_TRUE(gitconfig::runGitConfig("user.email", "ann@example.com"));
  writeKeys("github", "GH", "GHPUB");
  writeKeys("gitlab", "GL", "GLPUB");
  for (const std::string owner : {"github", ""}) {
    FakeVaultClient vault;
    vault.secrets[kWork + "/github"] = {{"user_name", "Ann Lee"}, {"user_email", "old@example.com"}};
    vault.secrets[kWork + "/gitlab"] = {{"user_name", "A. Lee"}, {"user_email", "ann@gitlab.example"}};
    ASSERT_TRUE(pushProfile(vault, "work", {"github", "gitlab"}, paths, owner));
    EXPECT_EQ(vault.secrets[kWork + "/github"]["user_email"], owner.empty() ? "old@example.com" : "ann@example.com");
    EXPECT_EQ(vault.secrets[kWork + "/gitlab"]["user_name"], "A. Lee");
    EXPECT_EQ(vault.secrets[kWork + "/gitlab"]["user_email"], "ann@gitlab.example");
    EXPECT_EQ(vault.secrets[kWork + "/gitlab"]["ssh_private_key"], "GL");
    // Status agrees: nothing of the identity differs where push would write nothing.
    auto diffs = statusProfile(vault, "work", paths, owner);
    ASSERT_TRUE(diffs) << diffs.error().message;
    for (const auto& d : *diffs) EXPECT_NE(d.field.rfind("user_", 0), 0u) << d.provider << " " << d.field;
  }
}

TEST_F(SyncHome, PushOfASingleSecretProfileLosesNothing) {
  writeKeys("gitlab", "GL", "GLPUB");
  FakeVaultClient vault;
  vault.secrets[kWork] = {{"pat", "tok"}, {"gh_username", "ann-gh"}, {"ssh_private_key", "OLD"}};
  ASSERT_TRUE(pushProfile(vault, "work", {"gitlab"}, paths, "gitlab"));
  EXPECT_EQ(vault.secrets[kWork + "/github"],
            (vault::Secret{{"pat", "tok"}, {"gh_username", "ann-gh"}, {"ssh_private_key", "OLD"}}));
  EXPECT_EQ(vault.secrets[kWork + "/gitlab"]["ssh_private_key"], "GL");
  EXPECT_FALSE(vault.secrets[kWork + "/gitlab"].count("pat"));
  auto profile = loadProfile(vault, "work");
  ASSERT_TRUE(profile);
  ASSERT_EQ(profile->providers.size(), 2u);
  EXPECT_EQ(profile->providers[0].pat, "tok");
  EXPECT_EQ(profile->providers[0].ghUsername, "ann-gh");
}

TEST_F(SyncHome, StatusListsDifferencesInOrder) {
  ASSERT_TRUE(gitconfig::runGitConfig("user.name", "ann"));
  ASSERT_TRUE(gitconfig::runGitConfig("user.email", "ann@example.com"));
  writeKeys("github", "PRIV", "PUB");
  FakeVaultClient vault;
  vault.secrets[kWork + "/github"] = {{"user_name", "Ann"},        {"user_email", "ann@example.com"},
                                      {"ssh_host", "github.com"},  {"ssh_private_key", "PRIV"},
                                      {"ssh_public_key", "OTHER"}, {"pat", "tok"}};
  vault.secrets[kWork + "/gitlab"] = {{"user_name", "x"}};
  auto diffs = statusProfile(vault, "work", paths, "github");
  ASSERT_TRUE(diffs) << diffs.error().message;
  std::vector<std::string> got;
  for (const auto& d : *diffs) got.push_back(d.provider + "|" + d.field + "|" + d.local + "|" + d.remote);
  EXPECT_EQ(got, (std::vector<std::string>{"github|user_name|ann|Ann", "github|pat|(diff)|(diff)",
                                           "github|ssh_public_key|(diff)|(diff)", "gitlab|missing_local||present"}));

  vault.secrets[kWork + "/github"] = {{"user_name", "ann"},
                                      {"user_email", "ann@example.com"},
                                      {"ssh_host", "github.com"},
                                      {"ssh_private_key", "PRIV"},
                                      {"ssh_public_key", "PUB"}};
  vault.secrets.erase(kWork + "/gitlab");
  auto same = statusProfile(vault, "work", paths, "github");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());

  auto missing = statusProfile(vault, "nope", paths, "github");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "failed to load profile nope: vault kv get failed: exit status 2");
}

}  // namespace
}  // namespace git
