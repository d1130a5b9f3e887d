/*
 * Checks the value functions against exact expected text and, for host names and whole blocks,
 * against what the client reports through SSHDashG. The last test puts one difficult value at a
 * time into a complete block built by buildHostBlock, so that damage to a neighbouring field shows
 * as well. Refusals are checked by their message, which has to name the field.
 */
#include "sshconfig/value.hpp"

#include <gtest/gtest.h>

#include "ssh_dash_g.hpp"
#include "sshconfig/host_block.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

TEST(SSHConfigValue, RenderedArguments) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"ann", "ann"},
      {"~/.ssh/tarn_work_github", "~/.ssh/tarn_work_github"},
      {"Ann Lee", "\"Ann Lee\""},
      {"O'Brien", "\"O'Brien\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"#1 dev", "\"#1 dev\""},
      {"a=b", "a=b"},
      {"=a", "\"=a\""},
      {"한 사람", "\"한 사람\""},
  };
  for (const auto& c : cases) {
    auto got = renderArgument("User", c.value);
    ASSERT_TRUE(got) << c.value << ": " << got.error().message;
    EXPECT_EQ(*got, c.written);
  }
  // value_or turns a refusal into a failed comparison, so no missing value is read.
  EXPECT_EQ(renderHostName("fe80::1%eth0").value_or(""), "fe80::1%%eth0");
}

TEST(SSHConfigValue, HostNameTokensAsTheClientExpandsThem) {
  struct Case {
    std::string argument, want;  // want empty: the client refuses it
  } cases[] = {
      {"github.com", "github.com"},
      {"fe80::1%%eth0", "fe80::1%eth0"},
      {"%h.example.com", "gh.example.com"},
      {"a%%h", "a%h"},
      {"a%d", ""},
      {"a%", ""},
  };
  SSHDashG ssh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto got = hostNameFromArgument(c.argument, "gh");
    // The argument goes on the line as it stands. renderHostName would double each '%' and so hide
    // the tokens under test. The alias "gh" has to be the same in both calls, or "%h" would stand
    // for different names.
    auto view = ssh.resolve("Host gh\n  HostName " + c.argument + "\n", "gh");
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, "HostName has an unknown %-token");
      EXPECT_FALSE(view.accepted);
      continue;
    }
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
    ASSERT_TRUE(view.accepted) << view.error;
    EXPECT_EQ(view.get("hostname"), c.want);
  }
}

TEST(SSHConfigValue, TrimBlanks) {
  EXPECT_EQ(trimBlanks(" \tgh-work \t"), "gh-work");
  EXPECT_EQ(trimBlanks("a b"), "a b");
  EXPECT_EQ(trimBlanks("  "), "");
  // The line feed has to survive: were it trimmed, a later check for control characters could no
  // longer refuse the value.
  EXPECT_EQ(trimBlanks("a\n"), "a\n");
}

TEST(SSHConfigValue, HostBlockText) {
  auto block = buildHostBlock(
      {.alias = " gh-work ", .hostName = "github.com", .user = "Ann Lee", .identityFile = "~/.ssh/tarn_work_github"});
  ASSERT_TRUE(block) << block.error().message;
  EXPECT_EQ(*block,
            "Host gh-work\n  HostName github.com\n  User \"Ann Lee\"\n  IdentityFile ~/.ssh/tarn_work_github\n"
            "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n");
  // An empty user has to fail the whole block, not merely leave out its User line.
  auto empty = buildHostBlock({.alias = "gh", .hostName = "h", .user = "", .identityFile = "~/.ssh/k"});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "User must not be empty");
}

// These values index kFieldNames, base, values and the letters of accepted, so all of them must
// keep this order.
enum Field { kAlias, kHostName, kUser, kIdentityFile };
const char* const kFieldNames[] = {"alias", "HostName", "User", "IdentityFile"};

// Every written field crossed with hostile values: a value is either refused
// with an error naming the field, or the client reads back exactly that value
// (aliases and host names after trimBlanks) and every other field unchanged.
TEST(SSHConfigValue, HostileValuesAreRefusedOrReadBackExactly) {
  // None of the four fields has a length limit below this: each must carry all 10000 characters.
  const std::string longValue(10000, 'x');
  struct Case {
    std::string value;
    // For "a%b" the letters are "nynn": only HostName takes it, because '%' is doubled there,
    // while User and IdentityFile refuse it as a token.
    const char* accepted;  // per field (alias, HostName, User, IdentityFile): 'y' read back, 'n' refused
  } cases[] = {
      {"a\nb", "nnnn"},
      {"a\rb", "nnnn"},
      {std::string("a\0b", 3), "nnnn"},
      {"a\tb", "nnnn"},
      {"a\x7f", "nnnn"},
      {"a\x1b[0m", "nnnn"},
      {"", "nnnn"},
      {"a b", "nnyy"},
      {"a\"b", "nnyy"},
      {"\"ab\"", "nnyy"},
      {"a'b", "nnyy"},
      {"a#b", "nnyy"},
      {"#a", "nnyy"},
      {"a=b", "nnyy"},
      {"=a", "nnyy"},
      {"a\\b", "nnyy"},
      {"a\\", "nnyy"},
      {"a\\ b", "nnyy"},
      {"a%b", "nynn"},
      {"a%h", "nynn"},
      {"a%%", "nynn"},
      {"${HOME}", "nnnn"},
      {"$HOME", "nnyy"},
      {"*", "nnyy"},
      {"a?", "nnyy"},
      {"!a", "nnyy"},
      {"a,b", "nnyy"},
      {"-oProxyCommand=x", "nnyy"},
      {"a@b:c", "nnyy"},
      {"caf\xc3\xa9", "nnyy"},
      {" padded ", "yyyy"},
      {"a.b-c_d", "yyyy"},
      {longValue, "yyyy"},
  };
  // Each of these is accepted by its field, so a refusal below can come only from the one value
  // that was replaced.
  const std::string base[] = {"gh-work", "ssh.example.com", "blockuser", "~/.ssh/tarn_work_github"};
  SSHDashG ssh;
  for (const auto& c : cases) {
    for (int field = kAlias; field <= kIdentityFile; ++field) {
      // Cut to 40 characters so that the long value does not flood the trace.
      SCOPED_TRACE(std::string(kFieldNames[field]) + " = [" + c.value.substr(0, 40) + "]");
      std::string values[4] = {base[0], base[1], base[2], base[3]};
      values[field] = c.value;
      auto block =
          buildHostBlock({.alias = values[0], .hostName = values[1], .user = values[2], .identityFile = values[3]});
      if (c.accepted[field] == 'n') {
        // The message is evaluated only when the assertion fails, which is when there is a block
        // to print.
        ASSERT_FALSE(block) << *block;
        // The added space makes the whole field name match, not just the start of a longer word.
        EXPECT_TRUE(block.error().message.starts_with(std::string(kFieldNames[field]) + " ")) << block.error().message;
        continue;
      }
      ASSERT_TRUE(block) << block.error().message;
      // " padded " is expected back as "padded" for these two, but with its blanks, kept by
      // quotes, for User and IdentityFile. This has to come before resolve(), which looks the
      // block up by the trimmed alias.
      if (field == kAlias || field == kHostName) values[field] = trimBlanks(values[field]);
      auto view = ssh.resolve(*block, values[kAlias]);
      ASSERT_TRUE(view.accepted) << view.error;
      EXPECT_EQ(view.get("hostname"), values[kHostName]);
      EXPECT_EQ(view.get("user"), values[kUser]);
      // Comparing the whole list also catches a second IdentityFile that a value might have
      // brought in.
      EXPECT_EQ(view.all("identityfile"), std::vector<std::string>{values[kIdentityFile]});
      EXPECT_EQ(view.get("identitiesonly"), "yes");
      EXPECT_EQ(view.get("serveraliveinterval"), "60");
      EXPECT_EQ(view.get("serveralivecountmax"), "30");
      if (field == kAlias) {
        // An alias read as a wider pattern would give another host this block's user.
        EXPECT_NE(ssh.resolve(*block, "elsewhere").get("user"), values[kUser]);
      }
    }
  }
}

}  // namespace
}  // namespace sshconfig
