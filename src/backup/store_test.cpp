#include "backup/store.hpp"

#include <gtest/gtest.h>

#include "fake_vault_client.hpp"

namespace backup {
namespace {

using testing_support::FakeVaultClient;

const std::string kBase = "secret/tarn-cli/git/profiles/default";

Snapshot threeBlocksSecondWithKey() {
  Snapshot b{.gitUserName = "Ada", .gitUserEmail = "ada@example.com"};
  b.sshHosts = {{.host = "one", .hostName = "srv1", .otherOptions = {{"identitiesonly", "yes"}}},
                {.host = "two", .user = "git", .port = "2222", .identityFile = "~/.ssh/k"},
                {.host = "three"}};
  b.sshKeys = {{"~/.ssh/k", {"PRIVATE\n", "PUBLIC\n"}}};
  return b;
}

Snapshot blocks(size_t n) {
  Snapshot b;
  for (size_t i = 0; i < n; ++i) b.sshHosts.push_back({.host = "h" + std::to_string(i)});
  return b;
}

TEST(saveToVault, WritesTheLayoutAndEndsTheList) {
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

TEST(saveToVault, SharedKeyIsStoredForEachBlock) {
  Snapshot b;
  b.sshHosts = {{.host = "a", .identityFile = "~/.ssh/k"}, {.host = "b", .identityFile = "~/.ssh/k"}};
  b.sshKeys = {{"~/.ssh/k", {"P", "Q"}}};
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "work/laptop", b));
  const std::string base = "secret/tarn-cli/git/profiles/work/laptop";
  EXPECT_EQ(vault.secrets[base + "/ssh/keys/0"], (vault::Secret{{"private", "P"}, {"public", "Q"}, {"path", "~/.ssh/k"}}));
  EXPECT_EQ(vault.secrets[base + "/ssh/keys/1"], vault.secrets[base + "/ssh/keys/0"]);
}

TEST(saveToVault, StopsAtTheFirstFailedWrite) {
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

TEST(saveToVault, RefusesAnOptionNameThatCannotBeAField) {
  // "IdentitiesOnly= yes" reads as the keyword "identitiesonly=".
  Snapshot b = blocks(2);
  b.sshHosts[1].otherOptions = {{"identitiesonly=", "yes"}};
  FakeVaultClient vault;
  auto s = saveToVault(vault, "default", b);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "failed to save host config: option \"identitiesonly=\" of host \"h1\" cannot be stored: "
            "a field name cannot contain \"=\"");
  EXPECT_TRUE(vault.calls.empty());
}

TEST(saveToVault, SmallerBackupHidesTheSurplusOfALargerOne) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", blocks(5)));
  ASSERT_TRUE(saveToVault(vault, "default", blocks(2)));
  auto loaded = loadFromVault(vault, "default", [] { return true; });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->sshHosts, blocks(2).sshHosts);
}

TEST(loadFromVault, RoundTripsASavedBackup) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  ASSERT_TRUE(saveToVault(vault, "default", b));
  auto loaded = loadFromVault(vault, "default", [] { return true; });
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, b);
}

TEST(loadFromVault, ListEndsAtTheFirstAbsentOrEmptyHostEntry) {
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
    EXPECT_EQ(loaded->sshHosts, blocks(2).sshHosts);
    EXPECT_EQ(checks, c.deleted ? 0 : 1);
  }
}

TEST(loadFromVault, FailedReadWhileVaultIsUnreachableFailsTheLoad) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", blocks(3)));
  vault.failing.insert("get " + kBase + "/ssh/host-1");
  auto loaded = loadFromVault(vault, "default", [] { return false; });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "failed to load host config: vault kv get failed: exit status 2");
}

TEST(loadFromVault, NeverBackedUpFails) {
  FakeVaultClient vault;
  auto loaded = loadFromVault(vault, "nothing", [] { return true; });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message, "failed to load git config: vault kv get failed: exit status 2");
}

TEST(loadFromVault, KeyPairsComeOnlyFromBlocksThatNameOne) {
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
  EXPECT_EQ(loaded->gitUserName, "Ada");
  EXPECT_EQ(loaded->gitUserEmail, "");
  ASSERT_EQ(loaded->sshHosts.size(), 4u);
  EXPECT_EQ(loaded->sshHosts[1],
            (HostBlock{.host = "keyed", .identityFile = "~/.ssh/k", .otherOptions = {{"forwardagent", "no"}}}));
  EXPECT_EQ(loaded->sshKeys, (std::map<std::string, KeyPair>{{"~/.ssh/k", {"P", "Q"}}}));
  for (const auto& call : vault.calls) EXPECT_NE(call, "get " + kBase + "/ssh/keys/0");
}

}  // namespace
}  // namespace backup
