/*
 * Checks that an update of one provider secret loses no stored field, whether the profile is a
 * folder, a single secret or new, and whether or not another writer interferes. The tests make the
 * same small change through `setPat` and then look at what the fake Vault holds. Its
 * `beforeCheckedPut` hook plays the concurrent writer, as it runs after the read and before the
 * version check, while `failing` breaks a chosen call.
 */
#include "git/provider_write.hpp"

#include <gtest/gtest.h>

#include "fake_vault_client.hpp"
#include "vault/paths.hpp"

namespace git {
namespace {

using testing_support::FakeVaultClient;

const std::string kWork = "secret/tarn-cli/git/work";

// The writer's own change: sets "pat", keeps everything else.
platform::Status setPat(FakeVaultClient& vault, const std::string& provider) {
  // Runs once per attempt on freshly read fields, so it has to be repeatable; a plain assignment
  // gives the same result each time.
  return updateProviderSecret(vault, "work", provider, [](vault::Secret& s) -> platform::Status {
    s["pat"] = "new";
    return {};
  });
}

TEST(UpdateProviderSecret, KeepsStoredFieldsAndCarriesASingleSecretOver) {
  const vault::Secret single = {
      {"user_name", "Solo"}, {"pat", "tok"}, {"gh_username", "solo-gh"}, {"ssh_private_key", "K"}};
  // What "github" must hold when the change lands on the carried fields: the token is replaced and
  // the other three fields stay.
  vault::Secret singleWithPat = single;
  singleWithPat["pat"] = "new";
  struct Case {
    const char* name;
    std::map<std::string, vault::Secret> stored;
    std::string provider;
    // The complete store afterwards. A single secret stays at its own path in each row, because
    // carrying over copies it and does not remove it.
    std::map<std::string, vault::Secret> want;
  };
  // In the two folder rows the secret at the profile's own path is marked "stale": once a provider
  // is listed, that secret is not consulted, so its name must not reach any provider. For a single
  // secret updated as "gitlab", "github" gets the old fields untouched, old token included, and
  // "gitlab" only the new one.
  const Case cases[] = {
      {"provider of a folder",
       {{kWork + "/gitlab", {{"pat", "t"}, {"user_name", "n"}}}, {kWork, {{"user_name", "stale"}}}},
       "gitlab",
       {{kWork + "/gitlab", {{"pat", "new"}, {"user_name", "n"}}}, {kWork, {{"user_name", "stale"}}}}},
      {"new provider in a folder: nothing carried",
       {{kWork + "/gitlab", {{"user_name", "n"}}}, {kWork, {{"user_name", "stale"}}}},
       "github",
       {{kWork + "/gitlab", {{"user_name", "n"}}},
        {kWork, {{"user_name", "stale"}}},
        {kWork + "/github", {{"pat", "new"}}}}},
      {"new profile", {}, "gitlab", {{kWork + "/gitlab", {{"pat", "new"}}}}},
      {"single secret, github", {{kWork, single}}, "github", {{kWork, single}, {kWork + "/github", singleWithPat}}},
      {"single secret, other provider",
       {{kWork, single}},
       "gitlab",
       {{kWork, single}, {kWork + "/github", single}, {kWork + "/gitlab", {{"pat", "new"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    vault.secrets = c.stored;
    auto s = setPat(vault, c.provider);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(vault.secrets, c.want);
    // Every write is check-and-set.
    for (const auto& call : vault.calls) EXPECT_FALSE(call.starts_with("put ")) << call;
  }
}

// Another writer changes the secret between the read and the write: the
// write is refused, everything is read again and the change made anew, so
// both changes survive.
TEST(UpdateProviderSecret, ConflictReadsAgainAndKeepsTheOtherWritersFields) {
  FakeVaultClient vault;
  vault.store(kWork + "/github", {{"user_name", "Ann"}});
  int raced = 0;
  vault.beforeCheckedPut = [&](const std::string& path) {
    // The first attempt reads version 1, the hook stores KEY1 as version 2 and the put is refused.
    // The second reads 2 and loses to KEY2 as version 3. The third is left alone and writes
    // version 4.
    if (raced++ < 2) vault.store(path, {{"user_name", "Ann"}, {"ssh_private_key", "KEY" + std::to_string(raced)}});
  };
  ASSERT_TRUE(setPat(vault, "github"));
  EXPECT_EQ(vault.secrets[kWork + "/github"],
            (vault::Secret{{"user_name", "Ann"}, {"ssh_private_key", "KEY2"}, {"pat", "new"}}));
  EXPECT_EQ(vault.versionOf(kWork + "/github"), 4u);  // seeded, two races, ours

  // A conflict during the carry-over starts the attempt over as well.
  FakeVaultClient carry;
  carry.secrets[kWork] = {{"user_name", "Solo"}};
  bool once = false;
  carry.beforeCheckedPut = [&](const std::string& path) {
    // The hook also runs for the later write of "gitlab", which must go through; only the first
    // carry-over put is raced.
    if (path == kWork + "/github" && !once) {
      once = true;
      carry.store(path, {{"gh_username", "other-writer"}});
    }
  };
  ASSERT_TRUE(setPat(carry, "gitlab"));
  // The second attempt finds "github" in the listing and carries nothing, so "Solo" must not
  // overwrite or join the other writer's field.
  EXPECT_EQ(carry.secrets[kWork + "/github"], (vault::Secret{{"gh_username", "other-writer"}}));
  EXPECT_EQ(carry.secrets[kWork + "/gitlab"], (vault::Secret{{"pat", "new"}}));
}

TEST(UpdateProviderSecret, GivesUpAfterFiveConflicts) {
  FakeVaultClient vault;
  vault.store(kWork + "/github", {{"user_name", "Ann"}});
  // Stores a new version before every checked put, so no attempt can ever win.
  vault.beforeCheckedPut = [&](const std::string& path) { vault.store(path, {{"user_name", "Bob"}}); };
  auto s = setPat(vault, "github");
  ASSERT_FALSE(s);
  // The kind survives the longer message, so callers can still tell a conflict from other
  // failures.
  EXPECT_EQ(s.error().kind, platform::ErrorKind::kConflict);
  EXPECT_EQ(s.error().message, kWork +
                                   "/github changed in Vault during each of 5 attempts to update it: vault kv put "
                                   "failed: check-and-set parameter did not match the current version");
  EXPECT_EQ(vault.secrets[kWork + "/github"], (vault::Secret{{"user_name", "Bob"}}));
  int puts = 0;
  // Checked puts are logged as "putc"; each match adds one.
  for (const auto& call : vault.calls) puts += call.starts_with("putc ");
  EXPECT_EQ(puts, 5);
}

TEST(UpdateProviderSecret, FailedPutOfTheCarryOverIsReported) {
  FakeVaultClient vault;
  vault.secrets[kWork] = {{"pat", "tok"}};
  // Registered as "put", yet it stops the checked put as well, although that is logged as "putc".
  vault.failing.insert("put " + kWork + "/github");
  auto s = setPat(vault, "gitlab");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "failed to carry profile work over to provider github: vault kv put failed: exit status 2");
  // The target must not be written once the carry-over has failed: a listed "gitlab" would hide
  // the single secret from readers.
  EXPECT_FALSE(vault.secrets.count(kWork + "/gitlab"));
}

// A read that fails for another reason than absence stops the writer before
// anything is written: starting from an empty table would replace the stored
// fields with the few the writer sets.
TEST(UpdateProviderSecret, FailedReadIsAnErrorAndWritesNothing) {
  struct Case {
    const char* name;
    std::map<std::string, vault::Secret> stored;
    std::string failing;
    std::string provider;
  };
  const vault::Secret single = {{"user_name", "single"}, {"pat", "p"}};
  const vault::Secret current = {{"user_name", "current"}, {"ssh_private_key", "K"}};
  // The rows break each read an update can make in turn: the listing, the profile's own secret,
  // "github" and the target.
  const Case cases[] = {
      {"provider secret", {{kWork + "/github", current}}, "get " + kWork + "/github", "github"},
      {"other provider", {{kWork + "/github", current}}, "get " + kWork + "/gitlab", "gitlab"},
      {"profile listing", {{kWork, single}, {kWork + "/github", current}}, "list " + kWork, "gitlab"},
      {"profile listing, github", {{kWork + "/github", current}}, "list " + kWork, "github"},
      {"single secret", {{kWork, single}}, "get " + kWork, "github"},
      {"github during carry-over", {{kWork, single}}, "get " + kWork + "/github", "gitlab"},
      {"target after carry-over", {{kWork, single}}, "get " + kWork + "/gitlab", "gitlab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    vault.secrets = c.stored;
    vault.failing.insert(c.failing);
    auto s = setPat(vault, c.provider);
    ASSERT_FALSE(s);
    EXPECT_FALSE(s.error().isNotFound());
    EXPECT_TRUE(s.error().message.ends_with("failed: exit status 2")) << s.error().message;
    // The order of the conditions matters: operator[] would insert an empty secret for an absent
    // path and spoil the comparison below, so count() is asked first.
    EXPECT_FALSE(vault.secrets.count(vault::providerPath("work", c.provider)) &&
                 vault.secrets[vault::providerPath("work", c.provider)].count("pat") &&
                 vault.secrets[vault::providerPath("work", c.provider)].at("pat") == "new");
    // The one exception: there the carry-over to "github" has already been written when the read
    // of the target fails, so the store rightly differs.
    if (std::string(c.name) != "target after carry-over") EXPECT_EQ(vault.secrets, c.stored);
  }
}

}  // namespace
}  // namespace git
