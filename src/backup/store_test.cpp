/*
 * Checks how backups are written to and read from Vault, using a fake client that keeps its
 * secrets in memory. A test seeds the fake through saveToVault, generationEntries, saveLegacy or
 * direct edits, disturbs it where needed, and then compares what a load returns with the expected
 * Snapshot or error message. Faults come from the fake's sets of failing and denied calls, from
 * overridden methods, or from hooks that run in the middle of a save. Generation names are fresh
 * for every save, so a test must read the name from the pointer after saving before it can build
 * paths below it.
 */
#include "backup/store.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>

#include "fake_vault_client.hpp"

namespace backup {
namespace {

using testing_support::FakeVaultClient;

// The tests that use this path pass "default" as the backup name; the two have to agree, or the
// paths built here would miss what the save wrote.
const std::string kBase = "secret/tarn-cli/git/profiles/default";

// Only the middle block names an identity file, so its key pair belongs to index 1 while indexes 0
// and 2 have none. That shows whether key entries follow the block's own index rather than a
// running number.
Snapshot threeBlocksSecondWithKey() {
  Snapshot b{.gitUserName = "Ada", .gitUserEmail = "ada@example.com"};
  b.sshHosts = {{.host = "one", .hostName = "srv1", .otherOptions = {{"identitiesonly", "yes"}}},
                {.host = "two", .user = "git", .port = "2222", .identityFile = "~/.ssh/k"},
                {.host = "three"}};
  b.sshKeys = {{"~/.ssh/k", {"PRIVATE\n", "PUBLIC\n"}}};
  return b;
}

// The hosts are named after their index, h0 to h(n-1), so a shortened or shifted list shows up in
// a comparison. No block names an identity file, so no key entries arise unless a test adds one.
Snapshot blocks(size_t n) {
  Snapshot b;
  for (size_t i = 0; i < n; ++i) b.sshHosts.push_back({.host = "h" + std::to_string(i)});
  return b;
}

// Writes a backup the way versions before generations did: the identity
// (with the configuration text and the host count when given), each host
// block, and the key pair of each block that names one.
void saveLegacy(FakeVaultClient& vault, const Snapshot& b, const std::string& base = kBase) {
  vault::Secret identity{{"user.name", b.gitUserName}, {"user.email", b.gitUserEmail}};
  // The field is left out when there is no text, so that a load can tell "no text kept" from an
  // empty text.
  if (b.sshConfigText) identity["ssh_config"] = *b.sshConfigText;
  // This count makes loadLegacy demand every entry from 0 to n-1; dropHostCount takes it away
  // again to get the older form, where the list ends at the first gap.
  identity["ssh_hosts"] = std::to_string(b.sshHosts.size());
  vault.secrets[base + "/git"] = identity;
  for (size_t i = 0; i < b.sshHosts.size(); ++i) {
    const auto& h = b.sshHosts[i];
    // The other options share one flat entry with the named fields. The named ones are assigned
    // afterwards, so they win if an option has the same keyword.
    vault::Secret entry = h.otherOptions;
    entry["host"] = h.host;
    entry["hostname"] = h.hostName;
    entry["user"] = h.user;
    entry["port"] = h.port;
    entry["identityfile"] = h.identityFile;
    vault.secrets[base + "/ssh/host-" + std::to_string(i)] = entry;
    // The pair is looked up by path but stored under the block's index: for
    // threeBlocksSecondWithKey only keys/1 is written. A block whose path is not in the map gets
    // no key entry.
    auto key = b.sshKeys.find(h.identityFile);
    if (key != b.sshKeys.end())
      vault.secrets[base + "/ssh/keys/" + std::to_string(i)] = {
          {"private", key->second.privateKey}, {"public", key->second.publicKey}, {"path", h.identityFile}};
  }
}

// The tag goes into the identity, the file texts and the key paths and contents, so a load that
// mixed two backups would equal neither. The two file paths are the same for every tag, as they
// would be for successive backups of one machine.
Snapshot sample(const std::string& tag) {
  Snapshot b{.gitUserName = "Ada " + tag, .gitUserEmail = tag + "@example.com"};
  b.configFiles = {{"~/.ssh/config", "Include conf.d/*\nHost " + tag + "\n  IdentityFile ~/.ssh/id_" + tag + "\n"},
                   {"~/.ssh/conf.d/more", "Host more-" + tag + "\n"}};
  // The second key has a public part only. Two files and two keys make four entries, so a complete
  // save takes five writes with the pointer; other tests count on that number.
  b.keyFiles = {{"~/.ssh/id_" + tag, "PRIVATE " + tag, "PUBLIC " + tag},
                {"~/.ssh/hw_" + tag + ".pub", std::nullopt, "HW " + tag}};
  return b;
}

// The generation the pointer of kBase names.
std::string currentGeneration(FakeVaultClient& vault) { return vault.secrets[kBase + "/current"]["generation"]; }

TEST(saveToVault, WritesEveryEntryOfANewGenerationThenThePointer) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  const std::string gen = currentGeneration(vault);
  const std::string g = kBase + "/generations/" + gen;
  // The pointer and the generations are read first, the pointer written
  // last, over the version read (none: 0); the entries between are written
  // side by side, in any order.
  ASSERT_EQ(vault.calls.size(), 7u);
  // Seven calls in all: the versioned read of the pointer, the list, four entry writes and the
  // switch.
  EXPECT_EQ(vault.calls[0], "getv " + kBase + "/current");
  EXPECT_EQ(vault.calls[1], "list " + kBase + "/generations");
  EXPECT_EQ(vault.calls.back(), "putc " + kBase + "/current 0");
  // Cutting two calls from the front and one from the back leaves the four entry writes. They are
  // sorted because their order varies between runs.
  std::vector<std::string> entries(vault.calls.begin() + 2, vault.calls.end() - 1);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"put " + g + "/files/0", "put " + g + "/files/1", "put " + g + "/keys/0",
                                               "put " + g + "/keys/1"}));
  EXPECT_EQ(vault.secrets[kBase + "/current"], (vault::Secret{{"format", "2"},
                                                              {"generation", gen},
                                                              {"files", "2"},
                                                              {"keys", "2"},
                                                              {"user.name", "Ada a"},
                                                              {"user.email", "a@example.com"}}));
  // The index in the path is the position in configFiles, so files/1 is the second file of the
  // sample.
  EXPECT_EQ(vault.secrets[g + "/files/1"], (vault::Secret{{"path", "~/.ssh/conf.d/more"}, {"text", "Host more-a\n"}}));
  EXPECT_EQ(vault.secrets[g + "/keys/0"],
            (vault::Secret{{"path", "~/.ssh/id_a"}, {"private", "PRIVATE a"}, {"public", "PUBLIC a"}}));
  // An absent private part is stored as no field at all, not as an empty one, which lets the load
  // give back std::nullopt.
  EXPECT_EQ(vault.secrets[g + "/keys/1"], (vault::Secret{{"path", "~/.ssh/hw_a.pub"}, {"public", "HW a"}}));
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("a"));
}

TEST(saveToVault, AnInterruptedBackupLeavesThePreviousOneWhole) {
  // Backup "a" is in place; backup "b" fails at each of its writes in turn.
  for (size_t failAt = 0; failAt < 5; ++failAt) {
    // Values 0 to 3 stop the save at one of the four entries, in whatever order the threads write
    // them; 4 lets all of them through and stops it at the pointer.
    SCOPED_TRACE(failAt);
    FakeVaultClient vault;
    ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
    // A copy taken before the second save, so that the old entries can be compared field by field
    // and the total number of secrets checked.
    const auto before = vault.secrets;
    // Generation names are fresh each time: the failAt-th put fails.
    struct Failing : FakeVaultClient {
      size_t putsLeft = 0;
      platform::Status put(const std::string& path, const vault::Secret& data) override {
        // Entries are written from several threads at once.
        std::lock_guard lock(mutex);
        // The test happens before the decrement, so with putsLeft at 2 two writes pass and the
        // third fails. The unsigned counter then wraps to its largest value, which means exactly
        // one write fails and later ones go through.
        if (putsLeft-- == 0) {
          calls.push_back("put " + path);
          return platform::fail("vault kv put failed: exit status 2");
        }
        return FakeVaultClient::put(path, data);
      }
      // The switch is a check-and-set write: the last one.
      platform::Status putChecked(const std::string& path, const vault::Secret& data, uint64_t expected) override {
        {
          // The counter is shared with put: when four entries have passed with failAt 4, it stands
          // at 0 here and the switch is the write that fails.
          std::lock_guard lock(mutex);
          if (putsLeft-- == 0) {
            calls.push_back("put " + path);
            return platform::fail("vault kv put failed: exit status 2");
          }
        }
        return FakeVaultClient::putChecked(path, data, expected);
      }
    } failing;
    // Only the secrets are carried over. The countdown starts here, so the save that put backup
    // "a" in place does not use any of it up.
    failing.secrets = vault.secrets;
    failing.putsLeft = failAt;
    auto s = saveToVault(failing, "default", sample("b"));
    ASSERT_FALSE(s);
    // The message is the same whether an entry or the pointer failed, so a caller cannot tell from
    // it which write stopped the save.
    EXPECT_EQ(s.error().message, "failed to save backup: vault kv put failed: exit status 2");
    // The old entries and the pointer stay as they were; entries of the
    // failed generation are removed again, unless the pointer write itself
    // failed (it may have reached Vault after all).
    for (const auto& [path, fields] : before) EXPECT_EQ(failing.secrets[path], fields) << path;
    if (failAt < 4) EXPECT_EQ(failing.secrets.size(), before.size());
    // The pointer still names the generation of "a" for every value of failAt, including 4, where
    // entries of "b" may remain beside it.
    auto loaded = loadFromVault(failing, "default");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, sample("a"));
  }
}

TEST(saveToVault, TheReplacedGenerationIsRemovedAndAFailedRemovalIsAWarning) {
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  // Read before the second save, because afterwards the pointer names the new generation and this
  // name could no longer be found there.
  const std::string old = kBase + "/generations/" + currentGeneration(vault);
  // An ordinary failure and a refusal are set on two entries of the same generation, because they
  // are handled differently: the failed one stays and gives a warning, the refused one is deleted
  // instead.
  vault.failing.insert("destroy " + old + "/keys/1");
  vault.denied.insert("destroy " + old + "/keys/0");  // this store only lets the latest version go
  std::vector<std::string> warnings;
  ASSERT_TRUE(saveToVault(vault, "default", sample("b"), &warnings));
  EXPECT_NE(kBase + "/generations/" + currentGeneration(vault), old);
  for (const char* entry : {"/files/0", "/files/1"}) {
    EXPECT_FALSE(vault.secrets.contains(old + entry));
    // The history holds earlier versions, so its absence separates a destroyed entry from one
    // whose latest version alone was deleted.
    EXPECT_FALSE(vault.history.contains(old + entry)) << "every version of " << entry << " is gone";
  }
  EXPECT_TRUE(vault.deleted.contains(old + "/keys/0"));
  EXPECT_TRUE(vault.secrets.contains(old + "/keys/1"));
  // A single warning, for keys/1. The refused destroy of keys/0 adds none, since deleting it
  // succeeded.
  EXPECT_EQ(warnings, (std::vector<std::string>{"vault kv metadata delete failed: exit status 2"}));
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("b"));
}

// A policy that may delete the backups' entries but never destroy them.
struct NoDestroyVault : FakeVaultClient {
  // Records the call before refusing it, in the "destroy <path>" form the test below takes apart,
  // so that attempts can be counted even though none succeeds.
  platform::Status destroy(const std::string& path) override {
    std::lock_guard lock(mutex);
    calls.push_back("destroy " + path);
    // The kind kDenied is what leads the save to delete instead. With an ordinary error the entry
    // would stay in place and a warning would be added.
    return platform::fail(
        platform::Error("vault kv metadata delete failed: permission denied", platform::ErrorKind::kDenied));
  }
};

TEST(saveToVault, UnderAPolicyThatRefusesDestroyEachReplacedGenerationIsTriedOnceThenDeleted) {
  NoDestroyVault vault;
  std::vector<std::string> generations;
  for (const char* tag : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(tag);
    // Cleared each round so that the destroys and deletes counted below belong to this one save.
    vault.calls.clear();
    std::vector<std::string> warnings;
    bool kept = false;
    ASSERT_TRUE(saveToVault(vault, "default", sample(tag), &warnings, &kept));
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    // The first save has nothing to replace, so the flag stays false; from the second on, a
    // generation is deleted without being destroyed and the flag is set.
    EXPECT_EQ(kept, !generations.empty());
    // One destroy asked for, of the generation just replaced; every entry
    // of it deleted; older ones, deleted before, are not touched again.
    std::vector<std::string> destroys, deletes;
    for (const auto& call : vault.calls) {
      // The numbers 8 here and 7 on the next line are the lengths of the prefixes with their
      // blank, leaving the bare path.
      if (call.starts_with("destroy ")) destroys.push_back(call.substr(8));
      if (call.starts_with("delete ")) deletes.push_back(call.substr(7));
    }
    if (generations.empty()) {
      EXPECT_TRUE(destroys.empty());
      EXPECT_TRUE(deletes.empty());
    } else {
      // generations grows only at the end of a round, so its last element is still the generation
      // that this save replaced.
      const std::string replaced = kBase + "/generations/" + generations.back();
      // One refusal settles it for the whole generation: files/0 is tried, and the other three
      // entries are deleted without asking for a destroy. The exact comparison also fails if an
      // older generation is tried again.
      EXPECT_EQ(destroys, (std::vector<std::string>{replaced + "/files/0"}));
      std::sort(deletes.begin(), deletes.end());
      EXPECT_EQ(deletes, (std::vector<std::string>{replaced + "/files/0", replaced + "/files/1", replaced + "/keys/0",
                                                   replaced + "/keys/1"}));
      for (const auto& entry : deletes) EXPECT_TRUE(vault.deleted.contains(entry)) << entry;
    }
    generations.push_back(currentGeneration(vault));
    auto loaded = loadFromVault(vault, "default");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(*loaded, sample(tag));
  }
}

TEST(saveToVault, EveryGenerationThePointerDoesNotNameIsRemovedAfterTheSwitch) {
  // Two backups stopped before their switch left entries (private keys
  // among them) that no pointer names; the next backup removes them all.
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  const std::string current = currentGeneration(vault);
  // One name dates from before any other generation here and one from far in the future, so
  // neither comparing names nor trusting their time would be enough to find both. Entries are
  // stored without a pointer, as a stopped backup leaves them.
  for (const char* orphan : {"20260101T000000Z-00000001", "20991231T235959Z-ffffffff"})
    for (const auto& [path, fields] : generationEntries("default", orphan, sample("x"))) vault.store(path, fields);
  ASSERT_TRUE(saveToVault(vault, "default", sample("b")));
  // The closing slash makes the prefix match this generation's name as a whole, not a longer name
  // that begins with it.
  const std::string g = kBase + "/generations/" + currentGeneration(vault) + "/";
  for (const auto& [path, fields] : vault.secrets)
    if (path.starts_with(kBase + "/generations/")) EXPECT_TRUE(path.starts_with(g)) << path << " outlived its backup";
  EXPECT_NE(currentGeneration(vault), current);
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("b"));
}

TEST(saveToVault, OfTwoBackupsAtOnceTheLoserRemovesItsOwnEntries) {
  // The other backup switches the pointer while this one writes its entries.
  FakeVaultClient vault;
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  const std::string other = "20261215T000000Z-0000abcd";
  // The hook runs just before the check-and-set write is applied, when the save has already read
  // the pointer's version. Storing a new pointer at that moment makes the expected version stale,
  // so the switch is lost.
  vault.beforeCheckedPut = [&](const std::string& path) {
    if (path != kBase + "/current") return;
    // The entries go in before the pointer, as in a real save, so the winner's backup is whole as
    // soon as the pointer names it.
    for (const auto& [p, fields] : generationEntries("default", other, sample("c"))) vault.store(p, fields);
    vault.store(path, {{"format", "2"},
                       {"generation", other},
                       {"files", "2"},
                       {"keys", "2"},
                       {"user.name", "Ada c"},
                       {"user.email", "c@example.com"}});
    vault.beforeCheckedPut = nullptr;
  };
  auto s = saveToVault(vault, "default", sample("b"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "failed to save backup: another backup named \"default\" was saved at the same time; this one was not "
            "kept");
  // The winner's pointer stands. The loop after this looks for the private key of "b" instead of
  // expecting a single generation, because a save that loses the switch does not go on to remove
  // the replaced one.
  EXPECT_EQ(currentGeneration(vault), other);
  // Nothing of the loser is left; the winner's backup reads whole.
  for (const auto& [path, fields] : vault.secrets)
    if (path.find("/generations/") != std::string::npos && path.find(other) == std::string::npos)
      EXPECT_NE(vault::field(fields, "private"), "PRIVATE b") << path;
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("c"));
}

TEST(saveToVault, OnAVersion1MountABackupStillRunningKeepsItsGeneration) {
  // Without check-and-set both backups switch; the other one's pointer lands
  // after this one's, so its generation, listed before, is the backup then.
  // The replaced generation and the leftovers of backups stopped long ago go.
  FakeVaultClient vault;
  // A version 1 mount has no versions to check against, so the later pointer write simply replaces
  // the earlier one and both saves report success.
  vault.mountVersion = vault::KvVersion::kV1;
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  const std::string replaced = currentGeneration(vault);
  // newGeneration gives this name the present time, as a backup in progress would have, while the
  // next two carry fixed times. All three are in the store before "b" is saved, so the save finds
  // them in its list.
  const std::string other = newGeneration();
  const std::string stopped = "20260101T000000Z-00000001";
  const std::string skewed = "20991231T235959Z-ffffffff";  // from a clock far ahead
  for (const std::string& g : {other, stopped, skewed})
    for (const auto& [p, fields] : generationEntries("default", g, sample("c"))) vault.store(p, fields);
  bool landed = false;
  // The hook may run for each removal, but the pointer must change only once; landed sees to that
  // and also records that it happened.
  auto land = [&](const std::string&) {
    if (landed) return;
    landed = true;
    vault.store(kBase + "/current", {{"format", "2"},
                                     {"generation", other},
                                     {"files", "2"},
                                     {"keys", "2"},
                                     {"user.name", "Ada c"},
                                     {"user.email", "c@example.com"}});
  };
  // Removal starts after the switch, so the other pointer lands after that of "b" and before the
  // first old entry goes. That is the moment at which removing everything listed earlier would
  // destroy the current backup.
  vault.beforeRemove = land;
  ASSERT_TRUE(saveToVault(vault, "default", sample("b")));
  // Without this check the test could pass although the two saves never overlapped.
  ASSERT_TRUE(landed);
  EXPECT_EQ(currentGeneration(vault), other);
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("c"));
  // The generation of "b" is not in this list: it lost the pointer only after its own switch, and
  // nothing is asserted about its entries.
  for (const std::string& gone : {replaced, stopped, skewed})
    for (const auto& [path, fields] : vault.secrets)
      EXPECT_FALSE(path.starts_with(kBase + "/generations/" + gone + "/")) << path << " outlived its backup";
}

TEST(saveToVault, AnUnreadablePointerFailsAndLeavesNothingWritten) {
  // The read goes side by side with the new generation's writes: whatever
  // was written by the time it failed is removed, and the pointer is not.
  FakeVaultClient vault;
  // The fault is named "get" even though the versioned read is recorded as "getv"; the same name
  // covers both kinds of read.
  vault.failing.insert("get " + kBase + "/current");
  auto s = saveToVault(vault, "default", sample("a"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "failed to read the current backup: vault kv get failed: exit status 2");
  // The store began empty, so this covers the pointer as well as any entry written before the read
  // failed.
  EXPECT_TRUE(vault.secrets.empty());
  for (const auto& call : vault.calls) EXPECT_NE(call, "put " + kBase + "/current");
}

TEST(loadFromVault, ABackupWithAPointerIsWholeOrFails) {
  struct Case {
    const char* name;
    // The generation is passed in because its name is known only after the save. For the same
    // reason the expected messages hold %G, which is filled in before the comparison.
    std::function<void(FakeVaultClient&, const std::string& gen)> arrange;
    std::string want;
  };
  const std::string cur = kBase + "/current";
  // An absent entry and a deleted one give the same "is missing" message, while a failed read
  // keeps the client's own error. So a fault in reaching Vault is never reported as an incomplete
  // backup.
  const Case cases[] = {
      {"a counted entry is absent",
       [](FakeVaultClient& v, const std::string& g) { v.secrets.erase(kBase + "/generations/" + g + "/keys/1"); },
       "failed to load backup: the backup is incomplete: %G/keys/1 is missing"},
      {"a counted entry is deleted",
       [](FakeVaultClient& v, const std::string& g) { v.deleted.insert(kBase + "/generations/" + g + "/files/1"); },
       "failed to load backup: the backup is incomplete: %G/files/1 is missing"},
      {"a read fails",
       [](FakeVaultClient& v, const std::string& g) {
         v.failing.insert("get " + kBase + "/generations/" + g + "/keys/0");
       },
       "failed to load backup: vault kv get failed: exit status 2"},
      {"the pointer read fails",
       [](FakeVaultClient& v, const std::string&) { v.failing.insert("get " + kBase + "/current"); },
       "failed to load backup: vault kv get failed: exit status 2"},
      {"a newer format", [&](FakeVaultClient& v, const std::string&) { v.secrets[cur]["format"] = "3"; },
       "failed to load backup: refused " + cur +
           ": format \"3\" is not one this version reads (a newer version of tarn wrote it)"},
      {"a generation that climbs out",
       [&](FakeVaultClient& v, const std::string&) { v.secrets[cur]["generation"] = "../x"; },
       "failed to load backup: refused field \"generation\" of " + cur + ": \"../x\" is not a generation name"},
      {"a count that is no number", [&](FakeVaultClient& v, const std::string&) { v.secrets[cur]["keys"] = "-1"; },
       "failed to load backup: refused field \"keys\" of " + cur + ": \"-1\" is not a number"},
      {"a key path with a line feed",
       [](FakeVaultClient& v, const std::string& g) {
         // The path is refused as soon as the entry is read. The message names the field and does
         // not repeat its value, so the line feed cannot break up the message.
         v.secrets[kBase + "/generations/" + g + "/keys/0"]["path"] = "~/.ssh/a\nb";
       },
       "failed to load backup: refused %G/keys/0: field \"path\" holds a control character"},
      {"a file the client cannot read",
       [](FakeVaultClient& v, const std::string& g) {
         v.secrets[kBase + "/generations/" + g + "/files/1"]["text"] = "Host 'x\n";
       },
       "refused field \"text\" of %G/files/1: line 1 has an unclosed quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
    const std::string gen = currentGeneration(vault);
    c.arrange(vault, gen);
    auto loaded = loadFromVault(vault, "default");
    ASSERT_FALSE(loaded);
    std::string want = c.want;
    // The 2 is the length of %G. Messages without it are compared as they stand.
    if (auto at = want.find("%G"); at != std::string::npos) want.replace(at, 2, kBase + "/generations/" + gen);
    EXPECT_EQ(loaded.error().message, want);
  }
}

TEST(loadFromVault, ThePointerWinsOverAnEarlierLayoutAndWithoutItTheEarlierLayoutIsRead) {
  FakeVaultClient vault;
  Snapshot old{.gitUserName = "Old"};
  old.sshHosts = {{.host = "h", .identityFile = "~/.ssh/k"}};
  old.sshKeys = {{"~/.ssh/k", {"P", "Q"}}};
  // No configuration text is set on this backup, so the load has to rebuild a file from the host
  // entry, with a blank line after the block.
  saveLegacy(vault, old);
  auto legacy = loadFromVault(vault, "default");
  ASSERT_TRUE(legacy) << legacy.error().message;
  EXPECT_EQ(legacy->configFiles, (std::vector<ConfigFile>{{"~/.ssh/config", "Host h\n  IdentityFile ~/.ssh/k\n\n"}}));
  EXPECT_EQ(legacy->keyFiles, (std::vector<KeyFile>{{"~/.ssh/k", "P", "Q"}}));
  // One that also kept the configuration's own text gives back that text,
  // not a file rebuilt from its host entries.
  const std::string ownText = "User root\n# mine\nhost h\n\tidentityfile ~/.ssh/k\nMatch all\n  ForwardAgent no\n";
  // This text has a global option, a Match block, a tab and a comment, which host entries could
  // not reproduce. Getting it back byte for byte shows that it is preferred to rebuilding.
  vault.secrets[kBase + "/git"]["ssh_config"] = ownText;
  auto withText = loadFromVault(vault, "default");
  ASSERT_TRUE(withText) << withText.error().message;
  EXPECT_EQ(withText->configFiles, (std::vector<ConfigFile>{{"~/.ssh/config", ownText}}));
  EXPECT_EQ(withText->keyFiles, (std::vector<KeyFile>{{"~/.ssh/k", "P", "Q"}}));

  // The save adds entries under "generations" and "current" and leaves the earlier layout alone,
  // which is why loadLegacy can still read it below.
  ASSERT_TRUE(saveToVault(vault, "default", sample("a")));
  auto loaded = loadFromVault(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, sample("a"));
  // An earlier version, which reads only the earlier layout, still finds the
  // older backup there whole.
  auto earlier = loadLegacy(vault, "default");
  ASSERT_TRUE(earlier) << earlier.error().message;
  // Only the hosts are compared: the identity entry has gained "ssh_config" since, so the loaded
  // Snapshot carries a text that old does not have.
  EXPECT_EQ(earlier->sshHosts, old.sshHosts);
}

TEST(loadLegacy, RoundTripsABackupOfTheEarlierLayout) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  saveLegacy(vault, b);
  auto loaded = loadLegacy(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Compares the whole Snapshot, so configFiles and keyFiles have to stay empty; converting to
  // them is left to loadFromVault.
  EXPECT_EQ(*loaded, b);
}

// A backup written before the number of host entries was stored.
void dropHostCount(FakeVaultClient& vault, const std::string& base = kBase) {
  vault.secrets[base + "/git"].erase("ssh_hosts");
}

TEST(loadLegacy, WithoutAStoredCountTheListEndsAtTheFirstAbsentOrDeletedHostEntry) {
  struct Case {
    const char* name;
    bool deleted;  // entry 2 reads back without fields instead of being absent
  };
  for (const Case& c : {Case{"absent", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    FakeVaultClient vault;
    saveLegacy(vault, blocks(5));
    dropHostCount(vault);
    // Entries 3 and 4 stay in place beyond the gap at 2. The expected result is h0 and h1 only,
    // which shows that the scan stops at the gap and does not pick up again after it.
    vault.secrets[kBase + "/ssh/host-3"] = {{"host", "h3"}};
    if (c.deleted)
      vault.secrets[kBase + "/ssh/host-2"] = {};
    else
      vault.secrets.erase(kBase + "/ssh/host-2");
    auto loaded = loadLegacy(vault, "default");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->sshHosts, blocks(2).sshHosts);
  }
}

TEST(loadLegacy, AnyReadThatIsNotAbsenceFailsTheWholeLoad) {
  struct Case {
    const char* name;
    bool storedCount;
    std::function<void(FakeVaultClient&)> arrange;
    std::string want;
  };
  // With a stored count of 5, an absent host-3 is an error, and so is one that reads back without
  // fields. The count itself must be a number from end to end: "5 " is refused for its trailing
  // blank.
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
    // Gives block 1 a key, so that keys/1 is read and the cases that make that read fail have
    // something to act on.
    b.sshHosts[1].identityFile = "~/.ssh/k";
    b.sshKeys = {{"~/.ssh/k", {"P", "Q"}}};
    saveLegacy(vault, b);
    // Without the count the loader probes for entries, and there a failed read must not be taken
    // for the end of the list.
    if (!c.storedCount) dropHostCount(vault);
    c.arrange(vault);
    auto loaded = loadLegacy(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, c.want);
  }
}

TEST(loadLegacy, KeepsTheConfigurationText) {
  FakeVaultClient vault;
  Snapshot b = threeBlocksSecondWithKey();
  // The text names only one of the three hosts and adds a Match block, so it does not agree with
  // the host entries. Both are kept as stored; neither is derived from the other or checked
  // against it.
  b.sshConfigText = "User root\nMatch host *.corp\n  ForwardAgent no\nHost one\n  HostName srv1\n";
  saveLegacy(vault, b);
  EXPECT_EQ(vault.secrets[kBase + "/git"]["ssh_config"], *b.sshConfigText);
  auto loaded = loadLegacy(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(*loaded, b);
}

TEST(loadLegacy, RefusesAHostileEntryNamingItsPathAndField) {
  struct Case {
    const char* name;
    std::string path;  // under kBase
    vault::Secret fields;
    std::string want;  // after "refused <kind> <path>: "
  };
  const std::string host0 = "/ssh/host-0";
  // The value with a NUL is built with an explicit length, since a string made from the literal
  // alone would end at that byte. For a bad keyword the message writes the line feed as a
  // backslash and an n, so it stays on one line.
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
    // No host count is stored, so the loader probes from entry 0 and meets the bad entry first.
    vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}};
    vault.secrets[kBase + c.path] = c.fields;
    auto loaded = loadLegacy(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "refused host entry " + kBase + c.path + ": " + c.want);
  }

  // Here too the length is explicit, to carry the text past its NUL. Lines are counted from 1: the
  // open quote stands on the second line, after "Host a".
  const std::pair<std::string, std::string> texts[] = {
      {std::string("Host a\n  User g\0it\n", 20), "the text holds a NUL byte"},
      {"Host a\n  ProxyCommand \"nc %h\n", "line 2 has an unclosed quote"},
  };
  for (const auto& [text, want] : texts) {
    SCOPED_TRACE(want);
    FakeVaultClient vault;
    // There are no host entries at all, so the refusal can come only from the text.
    vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}, {"ssh_config", text}};
    auto loaded = loadLegacy(vault, "default");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "refused field \"ssh_config\" of " + kBase + "/git: " + want);
  }
}

TEST(loadFromVault, NeverBackedUpFails) {
  FakeVaultClient vault;
  auto loaded = loadFromVault(vault, "nothing");
  ASSERT_FALSE(loaded);
  // With no "current" the load falls back to the earlier layout, and only when the identity is
  // absent there too is the backup reported as not found.
  EXPECT_EQ(loaded.error().message, "no backup named \"nothing\"");
  EXPECT_TRUE(loaded.error().isNotFound());
  // A failed read is not an absent backup.
  vault.failing.insert("get " + std::string("secret/tarn-cli/git/profiles/nothing/git"));
  loaded = loadFromVault(vault, "nothing");
  ASSERT_FALSE(loaded);
  // The kind matters as much as the text: a caller that takes "not found" to mean there is nothing
  // to restore must not get it from a failed read.
  EXPECT_FALSE(loaded.error().isNotFound());
  EXPECT_EQ(loaded.error().message, "failed to load git config: vault kv get failed: exit status 2");
}

TEST(loadLegacy, KeyPairsComeOnlyFromBlocksThatNameOne) {
  FakeVaultClient vault;
  vault.secrets[kBase + "/git"] = {{"user.name", "Ada"}};
  vault.secrets[kBase + "/ssh/host-0"] = {{"host", "plain"}, {"identityfile", ""}};
  // A leftover key pair at the index of a block that names no identity file. It must be neither
  // loaded nor, as the last check shows, even requested.
  vault.secrets[kBase + "/ssh/keys/0"] = {{"private", "STALE"}, {"public", "STALE"}, {"path", "~/.ssh/old"}};
  vault.secrets[kBase + "/ssh/host-1"] = {{"host", "keyed"}, {"identityfile", "~/.ssh/k"}, {"forwardagent", "no"}};
  // The path stored with the key differs from the block's identity file on purpose: the pair is
  // filed under the block's path, and "~/.ssh/elsewhere" appears nowhere in the result.
  vault.secrets[kBase + "/ssh/keys/1"] = {{"private", "P"}, {"public", "Q"}, {"path", "~/.ssh/elsewhere"}};
  vault.secrets[kBase + "/ssh/host-2"] = {{"host", "missing-key"}, {"identityfile", "~/.ssh/gone"}};
  vault.secrets[kBase + "/ssh/host-3"] = {{"host", "deleted-key"}, {"identityfile", "~/.ssh/del"}};
  // No fields means deleted, and this counts the same as the absent keys/2: the block stays,
  // without a key pair.
  vault.secrets[kBase + "/ssh/keys/3"] = {};

  auto loaded = loadLegacy(vault, "default");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->gitUserName, "Ada");
  EXPECT_EQ(loaded->gitUserEmail, "");
  // No count is stored, so the scan runs until host-4, which is absent. The two blocks without a
  // usable key do not cut it short.
  ASSERT_EQ(loaded->sshHosts.size(), 4u);
  // Fields that the entry lacks, such as the host name, user and port, come back with their
  // defaults, and an unnamed keyword goes to otherOptions.
  EXPECT_EQ(loaded->sshHosts[1],
            (HostBlock{.host = "keyed", .identityFile = "~/.ssh/k", .otherOptions = {{"forwardagent", "no"}}}));
  EXPECT_EQ(loaded->sshKeys, (std::map<std::string, KeyPair>{{"~/.ssh/k", {"P", "Q"}}}));
  for (const auto& call : vault.calls) EXPECT_NE(call, "get " + kBase + "/ssh/keys/0");
}

}  // namespace
}  // namespace backup
