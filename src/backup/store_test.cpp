#include "backup/store.hpp"

#include <gtest/gtest.h>

#include <functional>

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
  EXPECT_EQ(vault.secrets[kBase + "/git"],
            (vault::Secret{{"user.name", "Ada"}, {"user.email", "ada@example.com"}, {"ssh_hosts", "3"}}));
  EXPECT_EQ(vault.secrets[kBase + "/ssh/host-0"], (vault::Secret{{"host", "one"},
                                                                 {"hostname", "srv1"},
                                                                 {"user", ""},
                                                                 {"port", ""},
                                                                 {"identityfile", ""},
                                                                 {"identitiesonly", "yes"}}));
  EXPECT_EQ(vault.secrets[kBase + "/ssh/host-1"],
            (vault::Secret{
                {"host", "two"}, {"hostname", ""}, {"user", "git"}, {"port", "2222"}, {"identityfile", "~/.ssh/k"}}));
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
  EXPECT_EQ(vault.secrets[base + "/ssh/keys/0"],
            (vault::Secret{{"private", "P"}, {"public", "Q"}, {"path", "~/.ssh/k"}}));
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
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->sshHosts, blocks(2).sshHosts);
}

TEST(loadFromVault, RoundTripsASavedBackup) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  ASSERT_TRUE(saveToVault(vault, "default", b));
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, b);
}

// A backup written before the number of host entries was stored.
void dropHostCount(FakeVaultClient& vault, const std::string& base = kBase) {
  vault.secrets[base + "/git"].erase("ssh_hosts");
}

TEST(loadFromVault, WithoutAStoredCountTheListEndsAtTheFirstAbsentOrDeletedHostEntry) {
  struct Case {
    const char* name;
    bool deleted;  // entry 2 reads back without fields instead of being absent
  };
  for (const Case& c : {Case{"absent", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    ASSERT_TRUE(saveToVault(vault, "default", blocks(5)));
    dropHostCount(vault);
    vault.secrets[kBase + "/ssh/host-3"] = {{"host", "h3"}};
    if (c.deleted)
      vault.secrets[kBase + "/ssh/host-2"] = {};
    else
      vault.secrets.erase(kBase + "/ssh/host-2");
    auto loaded = loadFromVault(vault, "default");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->sshHosts, blocks(2).sshHosts);
  }
}

TEST(loadFromVault, AnyReadThatIsNotAbsenceFailsTheWholeLoad) {
  struct Case {
    const char* name;
    bool storedCount;
    std::function<void(FakeVaultClient&)> arrange;
    std::string want;
  };
  const Case cases[] = {
      {"host entry 2 of 5 fails, count stored", true,
       [](FakeVaultClient& v) { v.failing.insert("get " + kBase + "/ssh/host-2"); },
       "failed to load host config: vault kv get failed: exit status 2"},
      {"host entry 2 of 5 fails, old backup", false,
       [](FakeVaultClient& v) { v.failing.insert("get " + kBase + "/ssh/host-2"); },
       "failed to load host config: vault kv get failed: exit status 2"},
      {"key entry fails", true, [](FakeVaultClient& v) { v.failing.insert("get " + kBase + "/ssh/keys/1"); },
       "failed to load SSH keys: vault kv get failed: exit status 2"},
      {"key entry fails, old backup", false,
       [](FakeVaultClient& v) { v.failing.insert("get " + kBase + "/ssh/keys/1"); },
       "failed to load SSH keys: vault kv get failed: exit status 2"},
      {"host entry inside the stored count is absent", true,
       [](FakeVaultClient& v) { v.secrets.erase(kBase + "/ssh/host-3"); },
       "failed to load host config: vault kv get failed: exit status 2"},
      {"host entry inside the stored count is deleted", true,
       [](FakeVaultClient& v) { v.secrets[kBase + "/ssh/host-3"] = {}; },
       "failed to load host config: " + kBase + "/ssh/host-3 has been deleted"},
      {"stored count is not a number", true, [](FakeVaultClient& v) { v.secrets[kBase + "/git"]["ssh_hosts"] = "5 "; },
       "refused field \"ssh_hosts\" of " + kBase + "/git: \"5 \" is not a number of host entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    Snapshot b = blocks(5);
    b.sshHosts[1].identityFile = "~/.ssh/k";
    b.sshKeys = {{"~/.ssh/k", {"P", "Q"}}};
    ASSERT_TRUE(saveToVault(vault, "default", b));
    if (!c.storedCount) dropHostCount(vault);
    c.arrange(vault);
    auto loaded = loadFromVault(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, c.want);
  }
}

TEST(loadFromVault, KeepsTheConfigurationText) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  b.sshConfigText = "User root\nMatch host *.corp\n  ForwardAgent no\nHost one\n  HostName srv1\n";
  ASSERT_TRUE(saveToVault(vault, "default", b));
  EXPECT_EQ(vault.secrets[kBase + "/git"]["ssh_config"], *b.sshConfigText);
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, b);
}

TEST(loadFromVault, RefusesAHostileEntryNamingItsPathAndField) {
  struct Case {
    const char* name;
    std::string path;  // under kBase
    vault::Secret fields;
    std::string want;  // after "refused <kind> <path>: "
  };
  const std::string host0 = "/ssh/host-0";
  const Case cases[] = {
      {"line feed in the host", host0, {{"host", "a\nProxyCommand evil"}}, "field \"host\" holds a line feed"},
      {"carriage return in a value",
       host0,
       {{"host", "a"}, {"user", "git\rx"}},
       "field \"user\" holds a carriage return"},
      {"NUL in a value",
       host0,
       {{"host", "a"}, {"hostname", std::string("h\0x", 3)}},
       "field \"hostname\" holds a NUL byte"},
      {"tab in a value", host0, {{"host", "a"}, {"port", "22\t23"}}, "field \"port\" holds a tab"},
      {"escape in an option",
       host0,
       {{"host", "a"}, {"compression", "yes\x1b[2J"}},
       "field \"compression\" holds the control character 0x1b"},
      {"line feed in a keyword",
       host0,
       {{"host", "a"}, {"x\nproxycommand", "evil"}},
       "field \"x\\nproxycommand\" holds a line feed"},
      {"keyword with a blank",
       host0,
       {{"host", "a"}, {"proxy command", "evil"}},
       "field \"proxy command\" is not a configuration keyword"},
      {"empty host", host0, {{"host", ""}, {"user", "git"}}, "field \"host\" is empty"},
      {"host that is only a comment", host0, {{"host", "#a"}}, "field \"host\" gives the client no value"},
      {"value that is only a comment",
       host0,
       {{"host", "a"}, {"user", "# nobody"}},
       "field \"user\" gives the client no value"},
      {"empty other option",
       host0,
       {{"host", "a"}, {"compression", ""}},
       "field \"compression\" gives the client no value"},
      {"unclosed quote", host0, {{"host", "a"}, {"proxyjump", "\"gw"}}, "field \"proxyjump\" has an unclosed quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}};
    vault.secrets[kBase + c.path] = c.fields;
    auto loaded = loadFromVault(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "refused host entry " + kBase + c.path + ": " + c.want);
  }

  const std::pair<std::string, std::string> texts[] = {
      {std::string("Host a\n  User g\0it\n", 20), "the text holds a NUL byte"},
      {"Host a\n  ProxyCommand \"nc %h\n", "line 2 has an unclosed quote"},
  };
  for (const auto& [text, want] : texts) {
    SCOPED_TRACE(want);
    FakeVaultClient vault;
    vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}, {"ssh_config", text}};
    auto loaded = loadFromVault(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "refused field \"ssh_config\" of " + kBase + "/git: " + want);
  }
}

TEST(loadFromVault, NeverBackedUpFails) {
  FakeVaultClient vault;
  auto loaded = loadFromVault(vault, "nothing");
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

  auto loaded = loadFromVault(vault, "default");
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
