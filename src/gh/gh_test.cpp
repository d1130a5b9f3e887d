/*
 * Tests the account lookup, the runs of `gh`, the switch, the edits of the stored account, the
 * listing and the parser of gh's login report. Where a run of `gh` matters, a shell script stands
 * in for the program, so arguments and streams pass through a real process and the script's log
 * shows what was asked. Vault is replaced by a fake client: a test fills its `secrets`, names
 * operations that must fail in `failing` as "verb path", then looks at the result, the remaining
 * secrets and `calls`.
 */
#include "gh/gh.hpp"
#include "gh/health.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_vault_client.hpp"
#include "platform/fs.hpp"
#include "scoped_env.hpp"
#include "temp_home.hpp"

namespace gh {
namespace {

using testing_support::FakeVaultClient;
namespace fs = std::filesystem;

const std::string kRoot = "secret/tarn-cli/git";

// A temporary HOME, with a `gh` shell script of the test's choosing in its
// bin/ first on PATH. PATH is restored afterwards.
class GhScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    dir_ = home.root();
    bin_ = dir_ + "/bin";
    fs::create_directories(bin_);
    // The rest of PATH stays behind bin_, because the scripts themselves call programs such as
    // cat.
    path_.set("PATH", bin_ + ":" + savedPath_);
  }

  // The script's body runs under /bin/sh; "$LOG" is a file it may append to.
  void writeGh(const std::string& body) {
    std::string script = "#!/bin/sh\nLOG='" + dir_ + "/gh.log'\n" + body + "\n";
    ASSERT_TRUE(platform::fs::replaceFile(bin_ + "/gh", script, 0755));
  }
  // Deleting the script is not enough: a gh installed on the machine could be found further along
  // PATH, so PATH shrinks to the emptied bin_ alone.
  void hideGh() {
    fs::remove(bin_ + "/gh");
    path_.set("PATH", bin_);
  }
  // A log that was never written reads as "", which is how the tests see that gh did not run.
  std::string ghLog() {
    auto text = platform::fs::readFile(dir_ + "/gh.log");
    return text ? *text : "";
  }

  // Members are destroyed in reverse order, so path_ goes before home: PATH stops naming the
  // temporary directory before home is torn down.
  testing_support::TempHome home;
  testing_support::ScopedEnv path_;
  std::string dir_, bin_, savedPath_;
};

TEST(GhAccountOf, FirstGithubProviderWithAnAccount) {
  struct Case {
    const char* name;
    std::vector<git::ProviderConfig> providers;
    std::string want;
  };
  // An empty github entry does not end the search: in "empty github skipped" the loop moves on to
  // bob. With two filled github entries the earlier one, ann, is returned, and gitlab's account is
  // passed over even though it comes first.
  const std::vector<Case> cases = {
      {"no providers", {}, ""},
      {"github without account", {{.provider = "github"}}, ""},
      {"only gitlab has one", {{.provider = "gitlab", .ghUsername = "lab"}}, ""},
      {"empty github skipped", {{.provider = "github"}, {.provider = "github", .ghUsername = "bob"}}, "bob"},
      {"first of two wins",
       {{.provider = "gitlab", .ghUsername = "lab"},
        {.provider = "github", .ghUsername = "ann"},
        {.provider = "github", .ghUsername = "bob"}},
       "ann"},
      {"name must match exactly", {{.provider = "GitHub", .ghUsername = "ann"}}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accountOf({.name = "p", .providers = c.providers}), c.want) << c.name;
  }
}

// The lines alternate between stdout and stderr, so their order can only be relied on when both go
// into one pipe; collected apart, the text could come out as one, three, two, four.
TEST_F(GhScriptTest, StatusCapturesBothStreamsInOrder) {
  writeGh("echo one; echo two >&2; echo three; echo four >&2");
  auto status = gh::status();
  EXPECT_EQ(status.output, "one\ntwo\nthree\nfour\n");
  EXPECT_FALSE(status.error.has_value());
}

TEST_F(GhScriptTest, StatusKeepsReportOfFailedRun) {
  writeGh("echo 'not logged in' >&2; exit 4");
  auto status = gh::status();
  EXPECT_EQ(status.output, "not logged in\n");
  ASSERT_TRUE(status.error.has_value());
  EXPECT_EQ(status.error->message, "exit status 4");
}

TEST_F(GhScriptTest, StatusWithoutGh) {
  hideGh();
  auto status = gh::status();
  EXPECT_EQ(status.output, "");
  ASSERT_TRUE(status.error.has_value());
  EXPECT_EQ(status.error->message, "exec: \"gh\": executable file not found in $PATH");
}

// The account "ann -x" holds a blank and a dash on purpose. printf writes one line per argument,
// so it must show up as a single line; a command line put together as text and split again would
// give "ann" and "-x" on two. cat then copies stdin up to its end before "<eof>" is written.
TEST_F(GhScriptTest, SwitchGHAuthPassesAccountAndNullStdin) {
  // Reading stdin must end at once: it is the null device, not our terminal.
  writeGh("printf '%s\\n' \"$@\" >> \"$LOG\"; cat >> \"$LOG\"; echo '<eof>' >> \"$LOG\"");
  ASSERT_TRUE(switchAuth("ann -x"));
  EXPECT_EQ(ghLog(), "auth\nswitch\n--user\nann -x\n<eof>\n");
}

TEST_F(GhScriptTest, SwitchGHAuthFailure) {
  writeGh("exit 1");
  auto result = switchAuth("ann");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "exit status 1");
}

// Refusals of switchAccount happen before anything changes: gh is not asked
// (or refuses) and nothing is written under HOME.
TEST_F(GhScriptTest, SwitchAccountRefusals) {
  struct Case {
    const char* name;
    std::string profile;
    std::map<std::string, vault::Secret> secrets;
    std::string ghBody;
    std::string wantError;
    bool wantGhRun;
  };
  // Only the last case gets as far as gh. In the first, ann belongs to the gitlab secret and so
  // does not count; an empty account in the github secret gives the same message as none.
  const std::vector<Case> cases = {
      {"no github provider",
       "work",
       {{kRoot + "/work/gitlab", {{"gh_username", "ann"}, {"ssh_host", "gitlab-work"}}}},
       "echo ran >> \"$LOG\"",
       "profile 'work' has no gh_username set for github provider",
       false},
      {"empty account",
       "work",
       {{kRoot + "/work/github", {{"gh_username", ""}, {"ssh_host", "gh-work"}}}},
       "echo ran >> \"$LOG\"",
       "profile 'work' has no gh_username set for github provider",
       false},
      {"profile missing",
       "nope",
       {},
       "echo ran >> \"$LOG\"",
       "failed to load profile: failed to load profile nope: vault kv get failed: exit status 2",
       false},
      {"gh refuses",
       "work",
       {{kRoot + "/work/github", {{"gh_username", "ann"}, {"ssh_host", "gh-work"}}}},
       "echo ran >> \"$LOG\"; exit 1",
       "gh auth switch failed: exit status 1",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture and so one log; without this, a "ran" left by an earlier case
    // would count for a later one.
    fs::remove(dir_ + "/gh.log");
    writeGh(c.ghBody);
    FakeVaultClient client;
    client.secrets = c.secrets;
    auto result = switchAccount(client, c.profile);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.wantError);
    EXPECT_EQ(ghLog(), c.wantGhRun ? "ran\n" : "");
    EXPECT_FALSE(fs::exists(dir_ + "/.ssh"));
    EXPECT_FALSE(fs::exists(dir_ + "/.gitconfig"));
  }
}

// The name becomes part of a Vault path, where a slash or ".." could lead to another secret. An
// empty `calls` shows that the name is checked before the first request, not merely that a request
// failed.
TEST_F(GhScriptTest, SwitchAccountRefusesBadNameBeforeVault) {
  writeGh("echo ran >> \"$LOG\"");
  for (std::string name : {"", "..", "a/b", "../../x"}) {
    SCOPED_TRACE(name);
    FakeVaultClient client;
    ASSERT_FALSE(switchAccount(client, name));
    EXPECT_TRUE(client.calls.empty());
  }
  EXPECT_EQ(ghLog(), "");
}

// The log proves that gh got the account, the key files that the profile was applied. Their names
// come from profile and provider, here tarn_work_github.
TEST_F(GhScriptTest, SwitchAccountSwitchesThenApplies) {
  writeGh("printf '%s\\n' \"$@\" >> \"$LOG\"");
  FakeVaultClient client;
  client.secrets[kRoot + "/work/github"] = {{"gh_username", "ann"},      {"ssh_host", "gh-work"},
                                            {"ssh_private_key", "PRIV"}, {"ssh_public_key", "PUB"},
                                            {"user_name", "Ann"},        {"user_email", "ann@example.com"}};
  ASSERT_TRUE(switchAccount(client, "work"));
  EXPECT_EQ(ghLog(), "auth\nswitch\n--user\nann\n");
  EXPECT_EQ(platform::fs::readFile(dir_ + "/.ssh/tarn_work_github").value_or("<missing>"), "PRIV");
  EXPECT_EQ(platform::fs::readFile(dir_ + "/.ssh/tarn_work_github.pub").value_or("<missing>"), "PUB");
}

TEST(GhRemove, Cases) {
  const std::string path = kRoot + "/work/github";
  struct Case {
    const char* name;
    std::optional<vault::Secret> stored;  // absent: no github secret
    bool putFails;
    std::string wantError;  // empty: success
    std::optional<vault::Secret> wantStored;
  };
  // Success hangs on whether the field exists, not on its value: erasing "gh_username" with value
  // "" removes one entry and is saved, while in "absent field" it removes none and is refused. In
  // the cases that fail, the stored secret must be left as it was.
  const std::vector<Case> cases = {
      {"keeps other fields", vault::Secret{{"gh_username", "ann"}, {"user_name", "Ann"}, {"pat", "t0k"}}, false, "",
       vault::Secret{{"user_name", "Ann"}, {"pat", "t0k"}}},
      {"present but empty", vault::Secret{{"gh_username", ""}, {"ssh_host", "h"}}, false, "",
       vault::Secret{{"ssh_host", "h"}}},
      {"absent field", vault::Secret{{"user_name", "Ann"}}, false, "profile 'work' has no gh_username set",
       vault::Secret{{"user_name", "Ann"}}},
      {"no github secret", std::nullopt, false, "profile 'work' github provider not found", std::nullopt},
      {"put fails", vault::Secret{{"gh_username", "ann"}}, true,
       "failed to update Vault: vault kv put failed: exit status 2", vault::Secret{{"gh_username", "ann"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient client;
    if (c.stored) client.secrets[path] = *c.stored;
    if (c.putFails) client.failing.insert("put " + path);
    auto result = removeGHUsername(client, "work");
    if (c.wantError.empty()) {
      EXPECT_TRUE(result) << result.error().message;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.wantError);
    }
    if (c.wantStored) {
      EXPECT_EQ(client.secrets[path], *c.wantStored);
    } else {
      // count does not insert, unlike operator[], so this also catches a refused removal that left
      // an empty secret behind.
      EXPECT_FALSE(client.secrets.count(path));
    }
  }
}

TEST(GhSet, Cases) {
  const std::string path = kRoot + "/work/github";
  struct Case {
    const char* name;
    std::map<std::string, vault::Secret> secrets;
    std::string account;
    vault::Secret wantGithub;
  };
  // The last case seeds the profile itself as one secret, with no provider folder; its three
  // fields must turn up in the new github secret beside the account. In the second case the gitlab
  // fields must not: the new secret holds only gh_username.
  const std::vector<Case> cases = {
      {"keeps other fields",
       {{path, {{"user_name", "Ann"}, {"ssh_private_key", "KEY"}, {"pat", "t0k"}, {"gh_username", "old"}}}},
       "ann",
       {{"user_name", "Ann"}, {"ssh_private_key", "KEY"}, {"pat", "t0k"}, {"gh_username", "ann"}}},
      {"creates the github secret",
       {{kRoot + "/work/gitlab", {{"user_name", "Lab"}}}},
       "ann",
       {{"gh_username", "ann"}}},
      {"empty account is written", {{path, {{"user_name", "Ann"}}}}, "", {{"user_name", "Ann"}, {"gh_username", ""}}},
      {"single secret carried over",
       {{kRoot + "/work", {{"user_name", "Ann"}, {"ssh_private_key", "KEY"}, {"pat", "t0k"}}}},
       "ann",
       {{"user_name", "Ann"}, {"ssh_private_key", "KEY"}, {"pat", "t0k"}, {"gh_username", "ann"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVaultClient client;
    client.secrets = c.secrets;
    auto result = setGHUsername(client, "work", c.account);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(client.secrets[path], c.wantGithub);
  }
}

TEST(GhSet, PutFailure) {
  FakeVaultClient client;
  client.secrets[kRoot + "/work/github"] = {{"user_name", "Ann"}};
  client.failing.insert("put " + kRoot + "/work/github");
  auto result = setGHUsername(client, "work", "ann");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "failed to save gh_username to Vault: vault kv put failed: exit status 2");
}

TEST(GhSetRemove, RefuseBadNamesBeforeVault) {
  for (std::string name : {"", ".", "..", "a/b", "x\ny"}) {
    SCOPED_TRACE(name);
    FakeVaultClient client;
    EXPECT_FALSE(setGHUsername(client, name, "ann"));
    EXPECT_FALSE(removeGHUsername(client, name));
    EXPECT_TRUE(client.calls.empty());
  }
}

// alpha and gamma show that a gitlab account is not taken; beta shows that a profile without an
// account still gets a row, while broken, whose read fails, gets none. gamma is stored before
// delta but expected after it, as the order is that of the listing.
TEST(GhList, VaultOrderAndUnloadableLeftOut) {
  FakeVaultClient client;
  client.secrets[kRoot + "/alpha/github"] = {{"gh_username", "ann"}};
  client.secrets[kRoot + "/alpha/gitlab"] = {{"gh_username", "not-this"}};
  client.secrets[kRoot + "/beta"] = {{"user_name", "Single"}};
  client.secrets[kRoot + "/broken/github"] = {{"gh_username", "x"}};
  client.failing.insert("get " + kRoot + "/broken/github");
  client.secrets[kRoot + "/gamma/gitlab"] = {{"gh_username", "lab"}};
  // Carried over from a single secret into a folder: listed as "delta" and
  // "delta/", shown once, with the folder's account.
  client.secrets[kRoot + "/delta"] = {{"user_name", "Old"}};
  client.secrets[kRoot + "/delta/github"] = {{"gh_username", "dee"}};
  // The backup area: folders below the first level, no provider secrets.
  client.secrets[kRoot + "/profiles/default/ssh_config"] = {{"content", "Host x"}};
  auto rows = listUsernames(client);
  ASSERT_TRUE(rows) << rows.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : *rows) got.emplace_back(r.profile, r.ghUsername);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"alpha", "ann"}, {"beta", ""}, {"delta", "dee"}, {"gamma", ""}}));
}

TEST(GhList, ListingFailureUnchanged) {
  FakeVaultClient client;
  client.failing.insert("list " + kRoot);
  auto rows = listUsernames(client);
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message, "failed to list profiles: vault kv list failed: exit status 2");
}

TEST(GhList, StoreWithoutProfilesIsEmpty) {
  FakeVaultClient client;
  auto rows = listUsernames(client);
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_TRUE(rows->empty());
}

// The accounts gh reports as logged in, in the words of recent and older
// releases, whichever stream each line came on.
TEST(LoggedInAccounts, ReadFromStatusOutput) {
  // carol's line must not match: it reads "Failed to log in to", and the search is for "Logged in
  // to " with that spelling and case. bob's name ends at the blank before the bracket, so the path
  // after it, with "ann" in it, stays out.
  const std::string recent =
      "github.com\n"
      "  \u2713 Logged in to github.com account alice (keyring)\n"
      "  - Active account: true\n"
      "  - Token: gho_************************************\n"
      "  X Failed to log in to github.com account carol (default)\n"
      "  \u2713 Logged in to github.com account bob (/home/ann/.config/gh/hosts.yml)\n";
  EXPECT_EQ(loggedInAccounts(recent), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(loggedInAccounts("  \u2713 Logged in to github.com as dave (oauth_token)\n"),
            (std::vector<std::string>{"dave"}));
  EXPECT_TRUE(loggedInAccounts("You are not logged into any GitHub hosts.\n").empty());
  EXPECT_TRUE(loggedInAccounts("").empty());
}

}  // namespace
}  // namespace gh
