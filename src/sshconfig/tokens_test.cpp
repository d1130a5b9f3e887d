/*
 * Holds tokenize() to a table of configuration lines and their expected keyword, arguments and
 * quote state. In the first test the client reads the same lines through SSHDashG, so that the
 * table itself is checked against the real reader. The other two tests use tokenize() alone, for
 * lines it must ignore and for Host, Match and Include lines.
 */
#include "sshconfig/tokens.hpp"

#include <gtest/gtest.h>

#include "ssh_dash_g.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

// Each line is read by tokenize() and, inside "Host h", by the client itself:
// the single argument must be the user the client reports, two or more
// arguments must make the client refuse the file, and so must a bad quote.
TEST(SSHConfigTokens, ArgumentsAsTheClientReadsThem) {
  struct Case {
    // A std::string and not a char pointer, so that the row with a NUL inside carries all 16 of
    // its bytes, "ignored" included.
    std::string line;
    std::vector<std::string> arguments;
    bool badQuotes = false;
  } cases[] = {
      {"User ann", {"ann"}},
      {"  USER\tann", {"ann"}},
      {"User=ann", {"ann"}},
      {"User = ann", {"ann"}},
      {"User\t=\tann", {"ann"}},
      {"User==ann", {"=ann"}},
      {"User = = ann", {"=", "ann"}},
      {"user ann   ", {"ann"}},
      {"User ann\f", {"ann"}},
      {"User \"Ann Lee\"", {"Ann Lee"}},
      {"User 'Ann Lee'", {"Ann Lee"}},
      {"User Ann\\ Lee", {"Ann Lee"}},
      {"User \"Ann\\ Lee\"", {"Ann\\ Lee"}},
      {"User a\"b c\"d", {"ab cd"}},
      {"User \"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"User \"back\\\\slash\"", {"back\\slash"}},
      {"User back\\\\slash", {"back\\slash"}},
      {"User a\\xb", {"a\\xb"}},
      {"User trailing\\", {"trailing\\"}},
      {"User \"O'Brien\"", {"O'Brien"}},
      {"User O\\'Brien", {"O'Brien"}},
      {"User ann # the work account", {"ann"}},
      {"User ann#1", {"ann#1"}},
      {"User \"#1 dev\"", {"#1 dev"}},
      {"\"User\" ann", {"ann"}},
      {std::string("User ann\0ignored", 16), {"ann"}},
      {"User ann lee", {"ann", "lee"}},
      {"User \"ann", {}, true},
      {"User 'ann", {}, true},
  };
  SSHDashG ssh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Tokens got = tokenize(c.line);
    EXPECT_EQ(got.keyword, "user");
    EXPECT_EQ(got.badQuotes, c.badQuotes);
    // After an unclosed quote the arguments have no promised content, so they are not compared.
    if (!c.badQuotes) {
      EXPECT_EQ(got.arguments, c.arguments);
    }
    // Joining std::strings keeps an embedded NUL, so the configuration text holds the same bytes
    // that tokenize() was given.
    auto view = ssh.resolve("Host h\n" + c.line + "\n", "h");
    if (c.badQuotes || c.arguments.size() != 1) {
      EXPECT_FALSE(view.accepted);
    } else {
      ASSERT_TRUE(view.accepted) << view.error;
      EXPECT_EQ(view.get("user"), c.arguments[0]);
    }
  }
}

TEST(SSHConfigTokens, IgnoredLines) {
  // In "=" and "=# x" the separator has no word before it, so the keyword is empty and the text
  // after it must not turn up as an argument.
  for (std::string line : {"", "   ", "\t\r", "# Host h", "   #User x", "=", "=# x"}) {
    Tokens got = tokenize(line);
    EXPECT_EQ(got.keyword, "") << line;
    EXPECT_TRUE(got.arguments.empty()) << line;
  }
}

TEST(SSHConfigTokens, KeywordSpellings) {
  struct Case {
    std::string line, keyword;
    std::vector<std::string> arguments;
  } cases[] = {
      {"HOST gh", "host", {"gh"}},
      {"Host\tgh", "host", {"gh"}},
      {"Host=gh", "host", {"gh"}},
      {"Host gh other", "host", {"gh", "other"}},
      {"Host !bad *.example.com", "host", {"!bad", "*.example.com"}},
      {"Match host gh exec \"test -f x\"", "match", {"host", "gh", "exec", "test -f x"}},
      {"Include ~/.ssh/conf.d/*", "include", {"~/.ssh/conf.d/*"}},
      {"Host gh # comment", "host", {"gh"}},
      {"Host #only a comment", "host", {}},
  };
  // The words come back uninterpreted: "!bad", the wildcard and "~" stay as written. The Match
  // line has four arguments because the quotes hold "test -f x" together. "Host #only a comment"
  // keeps its keyword and has no arguments, which sets it apart from an ignored line.
  for (const auto& c : cases) {
    Tokens got = tokenize(c.line);
    EXPECT_EQ(got.keyword, c.keyword) << c.line;
    EXPECT_EQ(got.arguments, c.arguments) << c.line;
  }
}

}  // namespace
}  // namespace sshconfig
