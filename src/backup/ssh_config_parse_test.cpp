/*
 * Checks how parseAllSSHHosts turns the text of a configuration file into HostBlock values, and
 * what it answers when the file is missing, holds an overlong line or cannot be read. The cases
 * are tables: a row's text is written to .ssh/config under a temporary home, read back by path,
 * and compared with the expected blocks or the exact error message. An ASSERT that fails inside a
 * loop ends the whole test, so the rows after it are not tried, while a failed EXPECT lets them
 * run.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "backup/backup.hpp"
#include "temp_home.hpp"

namespace backup {

// gtest finds this by argument-dependent lookup, so it has to sit in HostBlock's own namespace; in
// the unnamed namespace below it would not be found and a mismatch would print in gtest's default
// form. PrintToString quotes the strings, which makes an empty value or a trailing blank visible.
void PrintTo(const HostBlock& h, std::ostream* os) {
  *os << "{Host=" << testing::PrintToString(h.host) << " HostName=" << testing::PrintToString(h.hostName)
      << " User=" << testing::PrintToString(h.user) << " Port=" << testing::PrintToString(h.port)
      << " IdentityFile=" << testing::PrintToString(h.identityFile) << " Other={";
  for (const auto& [k, v] : h.otherOptions) *os << testing::PrintToString(k) << ":" << testing::PrintToString(v) << " ";
  *os << "}}";
}

namespace {

using Hosts = std::vector<HostBlock>;

struct ParseCase {
  const char* name;
  std::string config;
  Hosts want;
};

// gtest builds a new fixture object for each TEST_F, so each test has its own TempHome; the rows
// of one table share it and write the same path one after another.
class ParseAllSSHHosts : public testing::Test {
 protected:
  testing_support::TempHome home;
};

TEST_F(ParseAllSSHHosts, ReadsEveryBlockAsTheFileWritesIt) {
  // The last row takes 65,535 - 15 = 65,520 of these characters. "  ProxyCommand " is 2 + 12 + 1 =
  // 15 bytes, so that line has exactly 65,535 bytes before its line feed, which passes because the
  // reader refuses only a greater length.
  const std::string longValue(69990, 'x');
  const ParseCase cases[] = {
      {"empty file", "", {}},
      {"only global options", "ServerAliveInterval 30\nUser root\n", {}},
      {"global options before the first block are dropped",
       "User root\nHost a\n  HostName a.example\n",
       {{.host = "a", .hostName = "a.example"}}},
      {"blocks in file order with the named keywords",
       "Host a\n  HostName srv1\n  User git\n  Port 2222\n  IdentityFile ~/.ssh/k\nHost b\n  HostName srv2\n",
       {{"a", "srv1", "git", "2222", "~/.ssh/k", {}}, {.host = "b", .hostName = "srv2"}}},
      {"patterns joined with single spaces", "Host    a\tb  \n", {{.host = "a b"}}},
      {"runs of spaces and tabs inside a value",
       "Host a\n  User   alice \t  bob  \n",
       {{.host = "a", .user = "alice bob"}}},
      {"tab-indented options", "Host a\n\tHostName\tsrv\t\n", {{.host = "a", .hostName = "srv"}}},
      {"only blanks and tabs separate: a no-break space does not",
       "Host\u00a0x\nHost y\n  User\u00a0bob\n",
       {{.host = "y"}}},
      {"zero-width space and stray bytes are part of a word",
       "Host a\u200bb c\xa0"
       "d\n",
       {{.host = "a\u200bb c\xa0"
                 "d"}}},
      {"comments, whole-line and trailing",
       "# top\nHost a\n   # note\n  User bob # work\n#User eve\n",
       {{.host = "a", .user = "bob"}}},
      {"'=' separates keyword and value",
       "Host a\n  HostName=example\n  Port = 22\n",
       {{.host = "a", .hostName = "example", .port = "22"}}},
      {"keywords in any case",
       "HOST a\n  hOsTnAmE srv\n  IdentitiesOnly yes\n",
       {{.host = "a", .hostName = "srv", .otherOptions = {{"identitiesonly", "yes"}}}}},
      {"the first value of a keyword wins, as for the client",
       "Host a\n  IdentityFile ~/.ssh/one\n  IdentityFile ~/.ssh/two\n  ServerAliveInterval 5\n"
       "  serveraliveinterval 9\n  User first\n  User second\n",
       {{.host = "a", .user = "first", .identityFile = "~/.ssh/one", .otherOptions = {{"serveraliveinterval", "5"}}}}},
      {"a Match line starts a block of its own, which is not a Host block",
       "Host a\n  Include conf.d/*\nMatch host b exec \"true\"\n  User x\nHost c\n  User y\n",
       {{.host = "a", .otherOptions = {{"include", "conf.d/*"}}}, {.host = "c", .user = "y"}}},
      {"quoted arguments keep their quotes where they are needed",
       "Host a \"b\"\n  ProxyCommand sh -c \"nc %h %p\"\n  User \"git\"\n  IdentityFile \"~/.ssh/my key\"\n",
       {{.host = "a b",
         .user = "git",
         .identityFile = "~/.ssh/my key",
         .otherOptions = {{"proxycommand", "sh -c \"nc %h %p\""}}}}},
      {"an empty quoted argument stays an argument",
       "Host a\n  ProxyJump \"\"\n  User \"\"\n",
       {{.host = "a", .user = "\"\"", .otherOptions = {{"proxyjump", "\"\""}}}}},
      {"a keyword without a value has no effect", "Host a\n  User\n  Port 22\n", {{.host = "a", .port = "22"}}},
      {"CRLF line ends",
       "Host a\r\n  HostName srv\r\n\r\nHost b\r\n  User git\r\n",
       {{.host = "a", .hostName = "srv"}, {.host = "b", .user = "git"}}},
      {"last line without a line feed", "Host a\n  User git", {{.host = "a", .user = "git"}}},
      {"a value just below the line limit",
       "Host a\n  ProxyCommand " + longValue.substr(0, 65535 - 15) + "\n",
       {{.host = "a", .otherOptions = {{"proxycommand", longValue.substr(0, 65535 - 15)}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".ssh/config", c.config);
    auto hosts = parseAllSSHHosts(home.path(".ssh/config"));
    ASSERT_TRUE(hosts) << hosts.error().message;
    EXPECT_EQ(*hosts, c.want);
  }
}

// Nothing is written first: the reader then yields an empty optional, which becomes an empty list
// and not an error.
TEST_F(ParseAllSSHHosts, MissingFileGivesNoBlocks) {
  auto hosts = parseAllSSHHosts(home.path(".ssh/config"));
  ASSERT_TRUE(hosts) << hosts.error().message;
  EXPECT_TRUE(hosts->empty());
}

struct FailCase {
  const char* name;
  std::string config;
  std::string wantError;
};

TEST_F(ParseAllSSHHosts, FailsOnLinesOverTheLimit) {
  std::string path = home.path(".ssh/config");
  // The second and third rows are one byte over the limit. The third has no line feed, so the rest
  // of the text is measured: 5 + 65,531 = 65,536 bytes. Line numbers in the message start at 1.
  const FailCase cases[] = {
      {"a 70,000-byte line", "Host a\n  ProxyCommand " + std::string(70000, 'x') + "\nHost b\n",
       "read " + path + ": line 2 is longer than 65535 bytes"},
      {"65,536 bytes before the line feed", "Host a\n" + std::string(65536, 'y') + "\n",
       "read " + path + ": line 2 is longer than 65535 bytes"},
      {"an unterminated last line of 65,536 bytes", "Host " + std::string(65531, 'z'),
       "read " + path + ": line 1 is longer than 65535 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".ssh/config", c.config);
    auto hosts = parseAllSSHHosts(path);
    ASSERT_FALSE(hosts);
    EXPECT_EQ(hosts.error().message, c.wantError);
  }
}

TEST_F(ParseAllSSHHosts, UnreadableFileIsAnError) {
  // A directory at the file's path exists but cannot be read as a file. Taking it for a missing
  // file would report a configuration without hosts where the read in fact failed.
  std::filesystem::create_directories(home.path(".ssh/config"));
  auto hosts = parseAllSSHHosts(home.path(".ssh/config"));
  ASSERT_FALSE(hosts);
  EXPECT_EQ(hosts.error().message, "read " + home.path(".ssh/config") + ": is a directory");
}

}  // namespace
}  // namespace backup
