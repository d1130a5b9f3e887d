#include "platform/debug.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/process.hpp"

namespace platform {
namespace {

constexpr std::string_view kKeyBody = "AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyBodyForTestsOnly0123456789abcd";

TEST(Debug, MaskHidesSecretsAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string key(kKeyBody);
  const Case cases[] = {
      {"kv get -format=json secret/tarn/git/work", "kv get -format=json secret/tarn/git/work"},
      {"-field=signed_key ssh/sign/ec2-user", "-field=signed_key ssh/sign/ec2-user"},
      {"public_key=ssh-ed25519 " + key + " me@box", "public_key=*** *** me@box"},
      {"key::ssh-ed25519 " + key, "key::ssh-ed25519 ***"},
      {"ssh-ed25519-cert-v01@openssh.com " + key + " id", "ssh-ed25519-cert-v01@openssh.com *** id"},
      {"pat=ghp_abc123 token=hvs.Z9 VAULT_TOKEN=x", "pat=*** token=*** VAULT_TOKEN=***"},
      {"github_pat=x ssh_private_key=@/tmp/vaultkv-1 name=Ann", "github_pat=*** ssh_private_key=*** name=Ann"},
      {"hvs.stand-in-token", "***"},
      {"github_pat_11ABCDEFG0123456789", "***"},
      {"s.ABCDEFGHIJKLMNOPQRSTUVWX", "***"},
      {"s.example.com path=a", "s.example.com path=a"},
      {"user=ann password=hunter2", "user=ann password=***"},
      {"Authorization: Bearer abc\nnext line", "Authorization: ***\nnext line"},
      {"X-Vault-Token: hvs.abc def", "X-Vault-Token: ***"},
      {"cert:\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END", "cert:\n***"},
      {key, "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(debugMask(c.text), c.want) << c.text;
}

TEST(Debug, CommandQuotesWordsAndMasksEach) {
  EXPECT_EQ(debugCommand("git", {"config", "--global", "user.name", "Ann Lee"}),
            "git config --global user.name 'Ann Lee'");
  EXPECT_EQ(debugCommand("vault", {"write", "ssh/sign/x", "public_key=ssh-ed25519 " + std::string(kKeyBody)}),
            "vault write ssh/sign/x 'public_key=*** ***'");
  EXPECT_EQ(debugCommand("gh", {"auth", "login", ""}), "gh auth login ''");
}

TEST(Debug, EnabledByAnyValueButEmptyAndZero) {
  struct Case {
    const char* value;
    bool want;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    if (c.value)
      ::setenv("TARN_DEBUG", c.value, 1);
    else
      ::unsetenv("TARN_DEBUG");
    EXPECT_EQ(debugEnabled(), c.want) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("TARN_DEBUG");
}

// Reads what the calls in `body` write on stderr.
template <class F>
std::string stderrOf(F body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

TEST(Debug, LineIsOneInertLineOnlyWhenEnabled) {
  ::unsetenv("TARN_DEBUG");
  EXPECT_EQ(stderrOf([] { debugLine("run", "true", "exit status 0", std::chrono::milliseconds(3)); }), "");
  ::setenv("TARN_DEBUG", "1", 1);
  EXPECT_EQ(stderrOf([] { debugLine("run", "echo a\x1b[2Jb", "exit\nstatus 0", std::chrono::milliseconds(12)); }),
            "tarn debug: run: echo a?[2Jb -> exit?status 0 (12 ms)\n");
  ::unsetenv("TARN_DEBUG");
}

TEST(Debug, RunWritesALineUnlessTheCallerDoes) {
  ::setenv("TARN_DEBUG", "1", 1);
  const RunSpec call{.program = "sh", .args = {"-c", "exit 3"}, .out = StreamMode::kNull, .err = StreamMode::kNull};
  const std::string traced = stderrOf([&] { run(call); });
  EXPECT_TRUE(traced.starts_with("tarn debug: run: sh -c 'exit 3' -> exit status 3 (")) << traced;
  EXPECT_TRUE(traced.ends_with(" ms)\n")) << traced;
  EXPECT_EQ(stderrOf([&] {
              const DebugLineByCaller byCaller;
              run(call);
            }),
            "");
  ::unsetenv("TARN_DEBUG");
}

}  // namespace
}  // namespace platform
