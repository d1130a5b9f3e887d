#include "git/profile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "fake_vault_client.hpp"
#include "git/profile_internal.hpp"

namespace git {
namespace {

using testing_support::FakeVaultClient;

// Serves both as the folder that is listed for the profile "work" and as the path of its single
// secret; provider secrets are this plus "/<provider>".
const std::string kWork = "secret/tarn-cli/git/work";

TEST(ListProfiles, ReturnsEntriesAsListedAndWrapsFailure) {
  FakeVaultClient vault;
  // The three seeds give the three shapes an entry can have: a folder of providers, a plain
  // secret, and a folder whose secret lies two levels further down.
  vault.secrets["secret/tarn-cli/git/work/github"] = {{"user_name", "A"}};
  vault.secrets["secret/tarn-cli/git/solo"] = {{"pat", "x"}};
  vault.secrets["secret/tarn-cli/git/profiles/default/meta"] = {{"k", "v"}};
  auto listed = listProfiles(vault);
  ASSERT_TRUE(listed) << listed.error().message;
  // Only the first path segment below the root is listed, so "profiles/default/meta" shows up as
  // "profiles/". The slash marks a folder, and the order is by name, not by seeding.
  EXPECT_EQ(*listed, (std::vector<std::string>{"profiles/", "solo", "work/"}));

  // Keys of `failing` are a verb and a path, spelled as in the call log. The secrets are still
  // there, so the failure can only come from the listing itself.
  vault.failing.insert("list secret/tarn-cli/git");
  auto failed = listProfiles(vault);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to list profiles: vault kv list failed: exit status 2");
}

TEST(LoadProfile, ReadsEveryListedProviderInOrder) {
  FakeVaultClient vault;
  // "other" is a key that no field reads; it must not disturb the load.
  vault.secrets[kWork + "/github"] = {{"user_name", "Ann"},        {"user_email", "ann@x"},
                                      {"ssh_host", "gh-work"},     {"ssh_hostname", "github.com"},
                                      {"ssh_key_type", "ed25519"}, {"ssh_private_key", "PRIV\n"},
                                      {"ssh_public_key", "PUB\n"}, {"pat", "tok"},
                                      {"gh_username", "ann-gh"},   {"other", "ignored"}};
  // With an alias but no "ssh_hostname", the record must report "gl-work" as its host name as
  // well, which is checked below.
  vault.secrets[kWork + "/gitlab"] = {{"ssh_host", "gl-work"}};
  auto profile = loadProfile(vault, "work");
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->name, "work");
  // Has to be an ASSERT, because the elements are indexed right after it.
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
  // A multiset ignores the order of the parallel reads but still counts them, so a provider read
  // twice, or one that is skipped, fails here.
  EXPECT_EQ(std::multiset<std::string>(vault.calls.begin() + 1, vault.calls.end()),
            (std::multiset<std::string>{"get " + kWork + "/github", "get " + kWork + "/gitlab"}));
}

TEST(LoadProfile, SingleSecretReadsAsGithub) {
  FakeVaultClient vault;
  // There is no "pat", so the token must come from "github_pat". That works only if the record is
  // built under the name "github", not under the profile's name.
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

  // A listed provider that cannot be read fails the load, whether it is a
  // folder or a plain secret: only "absent" or "deleted" may skip it.
  struct Case {
    // "/b/x" makes the listing show the folder "b/", "/b" the plain secret "b". The error text
    // keeps the name as listed, with its slash, though the failing call is registered without one.
    const char* middle;  // the second of three listed entries
    std::string wantError;
  };
  const Case cases[] = {
      {"/b/x", "failed to load provider b/: vault kv get failed: exit status 2"},
      {"/b", "failed to load provider b: vault kv get failed: exit status 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.middle);
    FakeVaultClient vault;
    // The neighbours "a" and "c" can be read, so a load that quietly returned just those two would
    // be caught.
    for (const char* p : {"/a", c.middle, "/c"}) vault.secrets[kWork + p] = {{"user_name", "n"}};
    vault.failing.insert("get " + kWork + "/b");
    auto broken = loadProfile(vault, "work");
    ASSERT_FALSE(broken);
    // If this were true, a caller would take a profile that could not be read for one that does
    // not exist.
    EXPECT_FALSE(broken.error().isNotFound());
    EXPECT_EQ(broken.error().message, c.wantError);
  }
}

// A deleted secret keeps its name in the listing but reads as absent.
TEST(LoadProfile, DeletedSecretsAreAbsent) {
  FakeVaultClient vault;
  // Three situations: "work" is a deleted single secret, "gone" has lost both of its providers,
  // and "half" has lost "github" but keeps a live "gitlab".
  vault.deleted = {kWork, "secret/tarn-cli/git/gone/github", "secret/tarn-cli/git/gone/gitlab",
                   "secret/tarn-cli/git/half/github"};
  vault.secrets["secret/tarn-cli/git/half/gitlab"] = {{"user_name", "Lab"}};

  auto single = loadProfile(vault, "work");
  ASSERT_FALSE(single);
  EXPECT_TRUE(single.error().isNotFound());
  EXPECT_EQ(single.error().message, "failed to load profile work: vault kv get failed: " + kWork + " is deleted");

  // With every provider skipped as deleted, the load fails as absent instead of returning a
  // profile with an empty list. The message is that of "gitlab", the later of the two in the
  // listing.
  auto folder = loadProfile(vault, "gone");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().isNotFound());
  EXPECT_EQ(folder.error().message,
            "failed to load profile gone: vault kv get failed: secret/tarn-cli/git/gone/gitlab is deleted");

  // One live provider is enough for success, and the deleted one leaves no empty record behind.
  auto half = loadProfile(vault, "half");
  ASSERT_TRUE(half) << half.error().message;
  ASSERT_EQ(half->providers.size(), 1u);
  EXPECT_EQ(half->providers[0].provider, "gitlab");
  EXPECT_EQ(half->providers[0].userName, "Lab");
}

TEST(ListProfiles, IsOneListingOfEveryEntry) {
  FakeVaultClient vault;
  // This name must still be returned: the listing does not tell deleted secrets from live ones,
  // and finding out would cost one read per entry.
  vault.deleted = {"secret/tarn-cli/git/solo-gone"};
  vault.secrets["secret/tarn-cli/git/work/github"] = {{"user_name", "A"}};
  vault.secrets["secret/tarn-cli/git/solo"] = {{"pat", "x"}};
  vault.secrets["secret/tarn-cli/git/profiles/default/meta"] = {{"k", "v"}};
  auto all = listProfiles(vault);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<std::string>{"profiles/", "solo", "solo-gone", "work/"}));
  // Comparing the whole log proves that no entry is read, whatever the number of profiles.
  EXPECT_EQ(vault.calls, (std::vector<std::string>{"list secret/tarn-cli/git"}));

  vault.failing.insert("list secret/tarn-cli/git");
  EXPECT_EQ(listProfiles(vault).error().message, "failed to list profiles: vault kv list failed: exit status 2");
}

TEST(ProviderFromSecret, Fallbacks) {
  struct Case {
    const char* name;
    vault::Secret secret;
    std::string provider;
    // Expected sshHost, sshHostname and pat, in the order of a row's last three strings; an empty
    // string means that the field must stay empty.
    std::string host, hostname, pat;
  } cases[] = {
      {"hostname from alias", {{"ssh_host", "h"}}, "github", "h", "h", ""},
      {"neither host field", {}, "github", "", "", ""},
      {"explicit hostname kept", {{"ssh_host", "h"}, {"ssh_hostname", "real"}}, "github", "h", "real", ""},
      {"token from <provider>_pat", {{"pat", ""}, {"gitlab_pat", "old"}}, "gitlab", "", "", "old"},
      {"pat wins over <provider>_pat", {{"pat", "new"}, {"gitlab_pat", "old"}}, "gitlab", "", "", "new"},
      {"other provider's _pat ignored", {{"github_pat", "old"}}, "gitlab", "", "", ""},
  };
  // An empty value counts like a missing one: for "gitlab" with "pat" set to "" and "gitlab_pat"
  // set to "old", the token is "old". The fallback key is built from the provider asked for, so
  // "github_pat" gives "gitlab" nothing.
  for (const auto& c : cases) {
    auto p = providerFromSecret(c.secret, c.provider);
    EXPECT_EQ(p.sshHost, c.host) << c.name;
    EXPECT_EQ(p.sshHostname, c.hostname) << c.name;
    EXPECT_EQ(p.pat, c.pat) << c.name;
  }
}

// The calls a delete makes: the listing first, then the reads that decide
// (in order), then the removals of the providers and of the profile's own
// path side by side, in any order.
struct DeleteCalls {
  std::string listing;
  std::vector<std::string> reads;
  std::multiset<std::string> removals;
};

void expectDeleteCalls(const std::vector<std::string>& calls, const DeleteCalls& want) {
  ASSERT_EQ(calls.size(), 1 + want.reads.size() + want.removals.size()) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls.front(), want.listing);
  const auto readsEnd = calls.begin() + 1 + static_cast<std::ptrdiff_t>(want.reads.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, readsEnd), want.reads);
  EXPECT_EQ(std::multiset<std::string>(readsEnd, calls.end()), want.removals);
}

// A name with nothing to delete is told apart from a deletion, and nothing
// is removed: not a typo, nor the backups' folder, nor a folder of someone
// else's secrets. A secret already deleted still has versions to destroy.
TEST(DeleteProfile, WhatDoesNotExistIsNotFound) {
  struct Case {
    const char* name;
    std::string profile;
    std::vector<std::string> stored;
    std::vector<std::string> deleted;  // soft-deleted before the run
  };
  const std::string root = "secret/tarn-cli/git";
  const Case cases[] = {
      {"nothing at all", "doesnotexist", {root + "/work/github"}, {}},
      {"the backups' folder", "profiles", {root + "/profiles/default/current", root + "/work/github"}, {}},
      {"only folders below", "work", {root + "/work/notes/a"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    for (const auto& p : c.stored) vault.store(p, {{"a", "1"}});
    for (const auto& p : c.deleted) ASSERT_TRUE(vault.remove(p));
    vault.calls.clear();
    auto deleted = deleteProfile(vault, c.profile);
    ASSERT_FALSE(deleted);
    EXPECT_TRUE(deleted.error().isNotFound());
    EXPECT_EQ(deleted.error().message, "profile '" + c.profile + "' not found");
    for (const auto& call : vault.calls)
      EXPECT_FALSE(call.starts_with("destroy") || call.starts_with("delete")) << call;
    for (const auto& p : c.stored)
      if (std::find(c.deleted.begin(), c.deleted.end(), p) == c.deleted.end()) EXPECT_TRUE(vault.secrets.count(p)) << p;
  }

  FakeVaultClient vault;
  vault.store(root + "/work", {{"ssh_private_key", "OLD"}});
  ASSERT_TRUE(vault.remove(root + "/work"));
  auto deleted = deleteProfile(vault, "work");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_FALSE(vault.history.contains(root + "/work"));
}

// Every secret of the profile goes, every version of it: the providers, and
// a secret at the profile's own path (a single-secret profile, or the one a
// carry-over copied into "github").
TEST(DeleteProfile, DestroysEveryProviderAndTheProfilesOwnSecret) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    DeleteCalls want;
  };
  const Case cases[] = {
      {"providers",
       {kWork + "/github", kWork + "/gitlab"},
       {"list " + kWork, {}, {"destroy " + kWork + "/github", "destroy " + kWork + "/gitlab", "destroy " + kWork}}},
      {"single secret", {kWork}, {"list " + kWork, {"getv " + kWork}, {"destroy " + kWork}}},
      {"carried over",
       {kWork, kWork + "/github"},
       {"list " + kWork, {}, {"destroy " + kWork + "/github", "destroy " + kWork}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    for (const auto& p : c.paths) {
      vault.store(p, {{"ssh_private_key", "OLD"}});
      vault.store(p, {{"ssh_private_key", "NEW"}});
    }
    vault.store("secret/tarn-cli/git/other/github", {{"a", "1"}});
    auto deleted = deleteProfile(vault, "work");
    ASSERT_TRUE(deleted) << deleted.error().message;
    EXPECT_FALSE(deleted->versionsKept);
    expectDeleteCalls(vault.calls, c.want);
    for (const auto& p : c.paths) {
      EXPECT_FALSE(vault.history.count(p)) << p;  // no earlier version left
      EXPECT_FALSE(vault.deleted.count(p)) << p;  // nor the name
    }
    EXPECT_TRUE(vault.secrets.count("secret/tarn-cli/git/other/github"));
    EXPECT_FALSE(loadProfile(vault, "work"));
  }
}

// Where the server may not destroy, the secret is deleted as before and the
// caller learns that its earlier versions stay.
TEST(DeleteProfile, FallsBackToDeleteWhereDestroyIsDenied) {
  FakeVaultClient vault;
  vault.store(kWork + "/github", {{"a", "1"}});
  vault.store(kWork + "/gitlab", {{"a", "2"}});
  vault.denied = {"destroy " + kWork + "/github", "destroy " + kWork};
  auto deleted = deleteProfile(vault, "work");
  ASSERT_TRUE(deleted) << deleted.error().message;
  EXPECT_TRUE(deleted->versionsKept);
  expectDeleteCalls(vault.calls, {"list " + kWork,
                                  {},
                                  {"destroy " + kWork + "/github", "delete " + kWork + "/github",
                                   "destroy " + kWork + "/gitlab", "destroy " + kWork, "delete " + kWork}});
  // The fallback follows the refusal it answers.
  auto at = [&](const std::string& call) { return std::ranges::find(vault.calls, call) - vault.calls.begin(); };
  EXPECT_LT(at("destroy " + kWork + "/github"), at("delete " + kWork + "/github"));
  EXPECT_LT(at("destroy " + kWork), at("delete " + kWork));
  EXPECT_TRUE(vault.history.count(kWork + "/github"));
  EXPECT_FALSE(vault.history.count(kWork + "/gitlab"));
  EXPECT_FALSE(loadProfile(vault, "work"));
}

TEST(DeleteProfile, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string failing;
    std::string wantError;
    std::vector<std::string> wantLeft;
    std::vector<std::string> mayGo = {};  // listed after the failing provider
  };
  const Case cases[] = {
      // Only "absent" tells that there is no provider folder: a listing that
      // fails otherwise deletes nothing.
      {"listing fails",
       {kWork + "/github", kWork},
       "list " + kWork,
       "failed to list providers of profile work: vault kv list failed: exit status 2",
       {kWork, kWork + "/github"}},
      {"second provider",
       {kWork + "/github", kWork + "/gitlab", kWork + "/zz"},
       "destroy " + kWork + "/gitlab",
       "failed to delete provider gitlab: vault kv metadata delete failed: exit status 2",
       {kWork + "/gitlab", kWork + "/zz"},
       {kWork + "/zz"}},
      {"single secret",
       {kWork},
       "destroy " + kWork,
       "failed to delete profile work: vault kv metadata delete failed: exit status 2",
       {kWork}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    for (const auto& p : c.paths) vault.store(p, {{"a", "1"}});
    vault.failing.insert(c.failing);
    auto deleted = deleteProfile(vault, "work");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, c.wantError);
    std::vector<std::string> left;
    for (const auto& [p, _] : vault.secrets) left.push_back(p);
    // Providers are deleted side by side: one listed after the failing one
    // may already have been under way and then is gone too; every other path
    // must be exactly as the case says.
    for (const auto& p : c.mayGo) std::erase(left, p);
    std::vector<std::string> want = c.wantLeft;
    for (const auto& p : c.mayGo) std::erase(want, p);
    EXPECT_EQ(left, want);
  }

  // A denied destroy whose fallback delete fails too.
  FakeVaultClient vault;
  vault.store(kWork + "/github", {{"a", "1"}});
  vault.denied = {"destroy " + kWork + "/github"};
  vault.failing.insert("delete " + kWork + "/github");
  auto deleted = deleteProfile(vault, "work");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message, "failed to delete provider github: vault kv delete failed: exit status 2");
}

}  // namespace
}  // namespace git
