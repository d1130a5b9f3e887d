#include "git/provider_write.hpp"

#include <gtest/gtest.h>

#include "fake_vault_client.hpp"

namespace git {
namespace {

using testing_support::FakeVaultClient;

const std::string kWork = "secret/tarn-cli/git/work";

TEST(ValidateNames, RefusesNamesThatEscapeTheirFolder) {
  struct Case {
    std::string name;
    bool ok;
    std::string quoted;
  } cases[] = {
      {"work", true, ""},
      {"my-profile_2.x", true, ""},
      {"회사", true, ""},
      {"2024", true, ""},
      {"_x", true, ""},
      {"my profile", false, "\"my profile\""},
      {"-x", false, "\"-x\""},
      {".hidden", false, "\".hidden\""},
      {"a#b", false, "\"a#b\""},
      {"a%b", false, "\"a%b\""},
      {"a$b", false, "\"a$b\""},
      {"a\"b", false, "\"a\\\"b\""},
      {"a*", false, "\"a*\""},
      {"", false, "\"\""},
      {".", false, "\".\""},
      {"..", false, "\"..\""},
      {"a/b", false, "\"a/b\""},
      {"../x", false, "\"../x\""},
      {"tab\there", false, "\"tab\\there\""},
      {"nl\n", false, "\"nl\\n\""},
      {std::string("del\x7f"), false, "\"del\\x7f\""},
  };
  for (const auto& c : cases) {
    auto profile = validateProfileName(c.name);
    auto provider = validateProviderName(c.name);
    EXPECT_EQ(bool(profile), c.ok) << c.name;
    EXPECT_EQ(bool(provider), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(profile.error().message, "invalid profile name " + c.quoted);
      EXPECT_EQ(provider.error().message, "invalid provider name " + c.quoted);
    }
  }
}

TEST(BeginProviderWrite, StartsFromTheProviderSecretOfAProfileFolder) {
  FakeVaultClient vault;
  vault.secrets[kWork + "/gitlab"] = {{"pat", "t"}, {"user_name", "n"}};
  vault.secrets[kWork] = {{"user_name", "stale single secret"}};
  auto start = beginProviderWrite(vault, "work", "gitlab");
  ASSERT_TRUE(start) << start.error().message;
  EXPECT_EQ(*start, (vault::Secret{{"pat", "t"}, {"user_name", "n"}}));
  auto fresh = beginProviderWrite(vault, "work", "github");
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->empty());
  EXPECT_FALSE(vault.secrets.count(kWork + "/github"));  // nothing carried once providers exist
}

TEST(BeginProviderWrite, NewProfileStartsEmpty) {
  FakeVaultClient vault;
  auto start = beginProviderWrite(vault, "new", "gitlab");
  ASSERT_TRUE(start);
  EXPECT_TRUE(start->empty());
  EXPECT_TRUE(vault.secrets.empty());
}

TEST(BeginProviderWrite, SingleSecretMovesToGithub) {
  const vault::Secret single = {
      {"user_name", "Solo"}, {"pat", "tok"}, {"gh_username", "solo-gh"}, {"ssh_private_key", "K"}};
  {
    FakeVaultClient vault;
    vault.secrets[kWork] = single;
    auto start = beginProviderWrite(vault, "work", "github");
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, single);  // the writer's own Put creates "github" from it
    EXPECT_FALSE(vault.secrets.count(kWork + "/github"));
  }
  {
    FakeVaultClient vault;
    vault.secrets[kWork] = single;
    auto start = beginProviderWrite(vault, "work", "gitlab");
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->empty());
    EXPECT_EQ(vault.secrets[kWork + "/github"], single);
    EXPECT_EQ(vault.secrets[kWork], single);  // left in place, never deleted
  }
  {
    FakeVaultClient vault;
    vault.secrets[kWork] = single;
    vault.failing.insert("put " + kWork + "/github");
    auto start = beginProviderWrite(vault, "work", "gitlab");
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().message,
              "failed to carry profile work over to provider github: vault kv put failed: exit status 2");
  }
}

// A read that fails for another reason than absence stops the writer before
// anything is written: starting from an empty table would replace the stored
// fields with the few the writer sets.
TEST(BeginProviderWrite, FailedReadIsAnErrorAndWritesNothing) {
  struct Case {
    const char* name;
    std::map<std::string, vault::Secret> stored;
    std::string failing;
    std::string provider;
  };
  const vault::Secret single = {{"user_name", "single"}, {"pat", "p"}};
  const vault::Secret current = {{"user_name", "current"}, {"ssh_private_key", "K"}};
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
    auto start = beginProviderWrite(vault, "work", c.provider);
    ASSERT_FALSE(start);
    EXPECT_FALSE(start.error().isNotFound());
    EXPECT_TRUE(start.error().message.ends_with("failed: exit status 2")) << start.error().message;
    if (std::string(c.name) != "target after carry-over") {
      EXPECT_EQ(vault.secrets, c.stored);
      for (const auto& call : vault.calls) EXPECT_FALSE(call.starts_with("put ")) << call;
    }
  }
}

}  // namespace
}  // namespace git
