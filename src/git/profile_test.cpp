#include "git/profile.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fake_vault_client.hpp"
#include "git/profile_internal.hpp"

namespace git {
namespace {

using testing_support::FakeVaultClient;

const std::string kWork = "secret/tarn-cli/git/work";

TEST(ListProfiles, ReturnsEntriesAsListedAndWrapsFailure) {
  FakeVaultClient vault;
  vault.secrets["secret/tarn-cli/git/work/github"] = {{"user_name", "A"}};
  vault.secrets["secret/tarn-cli/git/solo"] = {{"pat", "x"}};
  vault.secrets["secret/tarn-cli/git/profiles/default/meta"] = {{"k", "v"}};
  auto listed = listProfiles(vault);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, (std::vector<std::string>{"profiles/", "solo", "work/"}));

  vault.failing.insert("list secret/tarn-cli/git");
  auto failed = listProfiles(vault);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to list profiles: vault kv list failed: exit status 2");
}

TEST(LoadProfile, ReadsEveryListedProviderInOrder) {
  FakeVaultClient vault;
  vault.secrets[kWork + "/github"] = {{"user_name", "Ann"},        {"user_email", "ann@x"},
                                      {"ssh_host", "gh-work"},     {"ssh_hostname", "github.com"},
                                      {"ssh_key_type", "ed25519"}, {"ssh_private_key", "PRIV\n"},
                                      {"ssh_public_key", "PUB\n"}, {"pat", "tok"},
                                      {"gh_username", "ann-gh"},   {"other", "ignored"}};
  vault.secrets[kWork + "/gitlab"] = {{"ssh_host", "gl-work"}};
  auto profile = loadProfile(vault, "work");
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->name, "work");
  ASSERT_EQ(profile->providers.size(), 2u);
  const auto& gh = profile->providers[0];
  EXPECT_EQ(gh.provider, "github");
  EXPECT_EQ(gh.userName, "Ann");
  EXPECT_EQ(gh.userEmail, "ann@x");
  EXPECT_EQ(gh.sshHost, "gh-work");
  EXPECT_EQ(gh.sshHostname, "github.com");
  EXPECT_EQ(gh.sshKeyType, "ed25519");
  EXPECT_EQ(gh.sshPrivateKey, "PRIV\n");
  EXPECT_EQ(gh.sshPublicKey, "PUB\n");
  EXPECT_EQ(gh.pat, "tok");
  EXPECT_EQ(gh.ghUsername, "ann-gh");
  EXPECT_EQ(profile->providers[1].provider, "gitlab");
  EXPECT_EQ(profile->providers[1].sshHostname, "gl-work");
  // The listing first; the provider reads, made side by side, once each.
  ASSERT_EQ(vault.calls.size(), 3u);
  EXPECT_EQ(vault.calls[0], "list " + kWork);
  EXPECT_EQ(std::multiset<std::string>(vault.calls.begin() + 1, vault.calls.end()),
            (std::multiset<std::string>{"get " + kWork + "/github", "get " + kWork + "/gitlab"}));
}

TEST(LoadProfile, SingleSecretReadsAsGithub) {
  FakeVaultClient vault;
  vault.secrets[kWork] = {{"user_name", "Solo"}, {"github_pat", "old"}};
  auto profile = loadProfile(vault, "work");
  ASSERT_TRUE(profile) << profile.error().message;
  ASSERT_EQ(profile->providers.size(), 1u);
  EXPECT_EQ(profile->providers[0].provider, "github");
  EXPECT_EQ(profile->providers[0].userName, "Solo");
  EXPECT_EQ(profile->providers[0].pat, "old");
}

TEST(LoadProfile, Failures) {
  FakeVaultClient missing;
  auto none = loadProfile(missing, "nope");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "failed to load profile nope: vault kv get failed: exit status 2");

  FakeVaultClient vault;
  for (const char* p : {"/a", "/b/x", "/c"}) vault.secrets[kWork + p] = {{"user_name", "n"}};
  vault.failing.insert("get " + kWork + "/b");
  auto broken = loadProfile(vault, "work");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "failed to load provider b/: vault kv get failed: exit status 2");
}

// A deleted secret keeps its name in the listing but reads as absent.
TEST(LoadProfile, DeletedSecretsAreAbsent) {
  FakeVaultClient vault;
  vault.deleted = {kWork, "secret/tarn-cli/git/gone/github", "secret/tarn-cli/git/gone/gitlab",
                   "secret/tarn-cli/git/half/github"};
  vault.secrets["secret/tarn-cli/git/half/gitlab"] = {{"user_name", "Lab"}};

  auto single = loadProfile(vault, "work");
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().isNotFound());
  EXPECT_EQ(single.error().message, "failed to load profile work: vault kv get failed: " + kWork + " is deleted");

  auto folder = loadProfile(vault, "gone");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().isNotFound());
  EXPECT_EQ(folder.error().message,
            "failed to load profile gone: vault kv get failed: secret/tarn-cli/git/gone/gitlab is deleted");

  auto half = loadProfile(vault, "half");
  ASSERT_TRUE(half) << half.error().message;
  ASSERT_EQ(half->providers.size(), 1u);
  EXPECT_EQ(half->providers[0].provider, "gitlab");
  EXPECT_EQ(half->providers[0].userName, "Lab");
}

TEST(ListPresentProfiles, LeavesOutDeletedProfilesOnly) {
  FakeVaultClient vault;
  vault.deleted = {"secret/tarn-cli/git/solo-gone", "secret/tarn-cli/git/gone/github"};
  vault.secrets["secret/tarn-cli/git/work/github"] = {{"user_name", "A"}};
  vault.secrets["secret/tarn-cli/git/solo"] = {{"pat", "x"}};
  vault.secrets["secret/tarn-cli/git/broken/github"] = {{"user_name", "B"}};
  vault.secrets["secret/tarn-cli/git/profiles/default/meta"] = {{"k", "v"}};
  vault.failing.insert("get secret/tarn-cli/git/broken/github");
  auto all = listProfiles(vault);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{"broken/", "gone/", "profiles/", "solo", "solo-gone", "work/"}));
  auto present = listPresentProfiles(vault);
  ASSERT_TRUE(present) << present.error().message;
  // A profile that fails to read for another reason is not thereby absent.
  EXPECT_EQ(*present, (std::vector<std::string>{"broken/", "profiles/", "solo", "work/"}));

  vault.failing.insert("list secret/tarn-cli/git");
  EXPECT_EQ(listPresentProfiles(vault).error().message, "failed to list profiles: vault kv list failed: exit status 2");
}

TEST(ProviderFromSecret, Fallbacks) {
  struct Case {
    const char* name;
    vault::Secret secret;
    std::string provider;
    std::string host, hostname, pat;
  } cases[] = {
      {"hostname from alias", {{"ssh_host", "h"}}, "github", "h", "h", ""},
      {"neither host field", {}, "github", "", "", ""},
      {"explicit hostname kept", {{"ssh_host", "h"}, {"ssh_hostname", "real"}}, "github", "h", "real", ""},
      {"token from <provider>_pat", {{"pat", ""}, {"gitlab_pat", "old"}}, "gitlab", "", "", "old"},
      {"pat wins over <provider>_pat", {{"pat", "new"}, {"gitlab_pat", "old"}}, "gitlab", "", "", "new"},
      {"other provider's _pat ignored", {{"github_pat", "old"}}, "gitlab", "", "", ""},
  };
  for (const auto& c : cases) {
    auto p = providerFromSecret(c.secret, c.provider);
    EXPECT_EQ(p.sshHost, c.host) << c.name;
    EXPECT_EQ(p.sshHostname, c.hostname) << c.name;
    EXPECT_EQ(p.pat, c.pat) << c.name;
  }
}

TEST(DeleteProfile, DeletesEachProviderOrTheSingleSecret) {
  FakeVaultClient vault;
  vault.secrets[kWork + "/github"] = {{"a", "1"}};
  vault.secrets[kWork + "/gitlab"] = {{"a", "2"}};
  ASSERT_TRUE(deleteProfile(vault, "work"));
  EXPECT_EQ(vault.calls,
            (std::vector<std::string>{"list " + kWork, "delete " + kWork + "/github", "delete " + kWork + "/gitlab"}));

  FakeVaultClient single;
  single.secrets[kWork] = {{"a", "1"}};
  ASSERT_TRUE(deleteProfile(single, "work"));
  EXPECT_EQ(single.calls, (std::vector<std::string>{"list " + kWork, "delete " + kWork}));
}

TEST(DeleteProfile, StopsAtFirstFailure) {
  FakeVaultClient vault;
  vault.secrets[kWork + "/github"] = {{"a", "1"}};
  vault.secrets[kWork + "/gitlab/"] = {{"a", "2"}};  // listed as a folder "gitlab/"
  vault.secrets[kWork + "/zz"] = {{"a", "3"}};
  vault.failing.insert("delete " + kWork + "/gitlab");
  auto s = deleteProfile(vault, "work");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "failed to delete provider gitlab/: vault kv delete failed: exit status 2");
  EXPECT_FALSE(vault.secrets.count(kWork + "/github"));
  EXPECT_TRUE(vault.secrets.count(kWork + "/zz"));

  FakeVaultClient single;
  single.secrets[kWork] = {{"a", "1"}};
  single.failing.insert("delete " + kWork);
  auto e = deleteProfile(single, "work");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "failed to delete profile work: vault kv delete failed: exit status 2");
}

}  // namespace
}  // namespace git
