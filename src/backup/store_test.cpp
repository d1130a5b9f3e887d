#include "backup/store.hpp"

#include <gtest/gtest.h>

#include "fake_vault_client.hpp"

namespace backup {
namespace {

using testing_support::FakeVaultClient;

const std::string kBase = "secret/tarn-cli/git/profiles/default";

Snapshot threeBlocksSecondWithKey() {
  Snapshot b{.GitUserName = "Ada", .GitUserEmail = "ada@example.com"};
  b.SSHHosts = {{.Host = "one", .HostName = "srv1", .OtherOptions = {{"identitiesonly", "yes"}}},
                {.Host = "two", .User = "git", .Port = "2222", .IdentityFile = "~/.ssh/k"},
                {.Host = "three"}};
  b.SSHKeys = {{"~/.ssh/k", {"PRIVATE\n", "PUBLIC\n"}}};
  return b;
}

Snapshot blocks(size_t n) {
  Snapshot b;
  for (size_t i = 0; i < n; ++i) b.SSHHosts.push_back({.Host = "h" + std::to_string(i)});
  return b;
}

TEST(SaveToVault, WritesTheLayoutAndEndsTheList) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", threeBlocksSecondWithKey()));
  EXPECT_EQ(vault.calls, (std::vector<std::string>{"put " + kBase + "/git", "put " + kBase + "/ssh/host-0",
                                                   "put " + kBase + "/ssh/host-1", "put " + kBase + "/ssh/keys/1",
                                                   "put " + kBase + "/ssh/host-2", "delete " + kBase + "/ssh/host-3"}));
  EXPECT_EQ(vault.secrets[kBase + "/git"], (vault::Secret{{"user.name", "Ada"}, {"user.email", "ada@example.com"}}));
  EXPECT_EQ(vault.secrets[kBase + "/ssh/host-0"],
            (vault::Secret{{"host", "one"}, {"hostname", "srv1"}, {"user", ""}, {"port", ""}, {"identityfile", ""},
                    {"identitiesonly", "yes"}}));
  EXPECT_EQ(vault.secrets[kBase + "/ssh/host-1"],
            (vault::Secret{{"host", "two"}, {"hostname", ""}, {"user", "git"}, {"port", "2222"}, {"identityfile", "~/.ssh/k"}}));
  EXPECT_EQ(vault.secrets[kBase + "/ssh/keys/1"],
            (vault::Secret{{"private", "PRIVATE\n"}, {"public", "PUBLIC\n"}, {"path", "~/.ssh/k"}}));
}

TEST(SaveToVault, SharedKeyIsStoredForEachBlock) {
  Snapshot b;
  b.SSHHosts = {{.Host = "a", .IdentityFile = "~/.ssh/k"}, {.Host = "b", .IdentityFile = "~/.ssh/k"}};
  b.SSHKeys = {{"~/.ssh/k", {"P", "Q"}}};
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "work/laptop", b));
  const std::string base = "secret/tarn-cli/git/profiles/work/laptop";
  EXPECT_EQ(vault.secrets[base + "/ssh/keys/0"], (vault::Secret{{"private", "P"}, {"public", "Q"}, {"path", "~/.ssh/k"}}));
  EXPECT_EQ(vault.secrets[base + "/ssh/keys/1"], vault.secrets[base + "/ssh/keys/0"]);
}

TEST(SaveToVault, StopsAtTheFirstFailedWrite) {
  struct Case {
    std::string failing;
    std::string want;
    size_t calls;
  };
  const Case cases[] = {
      {"put " + kBase + "/git", "failed to save git config: vault kv put failed: exit status 2", 1},
      {"put " + kBase + "/ssh/host-1", "failed to save host config: vault kv put failed: exit status 2", 3},
      {"put " + kBase + "/ssh/keys/1", "failed to save SSH keys: vault kv put failed: exit status 2", 4},
      {"delete " + kBase + "/ssh/host-3", "failed to save host config: vault kv delete failed: exit status 2", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    FakeVaultClient vault;
    vault.failing.insert(c.failing);
    auto s = saveToVault(vault, "default", threeBlocksSecondWithKey());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.want);
    EXPECT_EQ(vault.calls.size(), c.calls);
  }
}

TEST(SaveToVault, RefusesAnOptionNameThatCannotBeAField) {
  // "IdentitiesOnly= yes" reads as the keyword "identitiesonly=".
  Snapshot b = blocks(2);
  b.SSHHosts[1].OtherOptions = {{"identitiesonly=", "yes"}};
  FakeVaultClient vault;
  auto s = saveToVault(vault, "default", b);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "failed to save host config: option \"identitiesonly=\" of host \"h1\" cannot be stored: "
            "a field name cannot contain \"=\"");
  EXPECT_TRUE(vault.calls.empty());
}

TEST(SaveToVault, SmallerBackupHidesTheSurplusOfALargerOne) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", blocks(5)));
  ASSERT_TRUE(saveToVault(vault, "default", blocks(2)));
  auto loaded = loadFromVault(vault, "default", [] { return true; });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->SSHHosts, blocks(2).SSHHosts);
}

TEST(LoadFromVault, RoundTripsASavedBackup) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  ASSERT_TRUE(saveToVault(vault, "default", b));
  auto loaded = loadFromVault(vault, "default", [] { return true; });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, b);
}

TEST(LoadFromVault, ListEndsAtTheFirstAbsentOrEmptyHostEntry) {
  struct Case {
    const char* name;
    bool deleted;  // entry 2 reads back without fields instead of failing
  };
  for (const Case& c : {Case{"absent", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    ASSERT_TRUE(saveToVault(vault, "default", blocks(5)));
    vault.secrets[kBase + "/ssh/host-3"] = {{"host", "h3"}};
    if (c.deleted) vault.secrets[kBase + "/ssh/host-2"] = {};
    else vault.secrets.erase(kBase + "/ssh/host-2");
    int checks = 0;
    auto loaded = loadFromVault(vault, "default", [&] { return ++checks, true; });
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->SSHHosts, blocks(2).SSHHosts);
    EXPECT_EQ(checks, c.deleted ? 0 : 1);
  }
}

TEST(LoadFromVault, FailedReadWhileVaultIsUnreachableFailsTheLoad) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", blocks(3)));
  vault.failing.insert("get " + kBase + "/ssh/host-1");
  auto loaded = loadFromVault(vault, "default", [] { return false; });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "failed to load host config: vault kv get failed: exit status 2");
}

TEST(LoadFromVault, NeverBackedUpFails) {
  FakeVaultClient vault;
  auto loaded = loadFromVault(vault, "nothing", [] { return true; });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "failed to load git config: vault kv get failed: exit status 2");
}

TEST(LoadFromVault, KeyPairsComeOnlyFromBlocksThatNameOne) {
  FakeVaultClient vault;
  vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}};
  vault.secrets[kBase + "/ssh/host-0"] = {{"host", "plain"}, {"identityfile", ""}};
  vault.secrets[kBase + "/ssh/keys/0"] = {{"private", "STALE"}, {"public", "STALE"}, {"path", "~/.ssh/old"}};
  vault.secrets[kBase + "/ssh/host-1"] = {{"host", "keyed"}, {"identityfile", "~/.ssh/k"}, {"forwardagent", "no"}};
  vault.secrets[kBase + "/ssh/keys/1"] = {{"private", "P"}, {"public", "Q"}, {"path", "~/.ssh/elsewhere"}};
  vault.secrets[kBase + "/ssh/host-2"] = {{"host", "missing-key"}, {"identityfile", "~/.ssh/gone"}};
  vault.secrets[kBase + "/ssh/host-3"] = {{"host", "deleted-key"}, {"identityfile", "~/.ssh/del"}};
  vault.secrets[kBase + "/ssh/keys/3"] = {};

  auto loaded = loadFromVault(vault, "default", [] { return true; });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->GitUserName, "Ada");
  EXPECT_EQ(loaded->GitUserEmail, "");
  ASSERT_EQ(loaded->SSHHosts.size(), 4u);
  EXPECT_EQ(loaded->SSHHosts[1],
            (HostBlock{.Host = "keyed", .IdentityFile = "~/.ssh/k", .OtherOptions = {{"forwardagent", "no"}}}));
  EXPECT_EQ(loaded->SSHKeys, (std::map<std::string, KeyPair>{{"~/.ssh/k", {"P", "Q"}}}));
  for (const auto& call : vault.calls) EXPECT_NE(call, "get " + kBase + "/ssh/keys/0");
}

}  // namespace
}  // namespace backup
