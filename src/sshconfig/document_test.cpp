/*
 * Checks parsing, grouping into blocks and block lookup, partly against the real client.
 * realConfigs supplies whole files with expected values, and the first test compares each value
 * both with the parsed document and with what SSHDashG resolves from the same text. The other
 * tests use small inputs and check bytes, line kinds, block bounds and indices directly.
 */
#include "sshconfig/document.hpp"

#include <gtest/gtest.h>

#include "ssh_dash_g.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

// The keyword must be lower-case, because it is also passed to Block::first, which compares it
// exactly with the lower-case keywords of the options.
struct Check {
  std::string host, keyword, value;  // ssh -G prints `keyword value` for `host`
};

// A host named in checks needs exactly one Host block of its own in text, since the test asserts a
// single match.
struct RealConfig {
  const char* name;
  std::string text;
  std::vector<Check> checks;
};

const std::vector<RealConfig>& realConfigs() {
  // Built once, on the first call, and kept until the program ends, so callers may hold references
  // into it.
  static const std::vector<RealConfig> configs = {
      {"manual style with wildcards around a literal host",
       "# Global defaults\n"
       "Host *.co.uk\n"
       "  ForwardAgent yes\n"
       "\n"
       "Host puffin\n"
       "  HostName puffin.example.org\n"
       "  User ann\n"
       "  Port 2222\n"
       "\n"
       "Host *\n"
       "  ServerAliveInterval 30\n",
       {{"puffin", "hostname", "puffin.example.org"}, {"puffin", "user", "ann"}, {"puffin", "port", "2222"}}},
      {"hosting provider style blocks",
       "Host github.com\n"
       "  HostName github.com\n"
       "  User git\n"
       "  IdentityFile ~/.ssh/id_ed25519\n"
       "  AddKeysToAgent yes\n"
       "\n"
       "Host gitlab.com\n"
       "\tPreferredAuthentications publickey\n"
       "\tIdentityFile ~/.ssh/gitlab_key\n",
       {{"github.com", "identityfile", "~/.ssh/id_ed25519"},
        {"github.com", "user", "git"},
        {"gitlab.com", "identityfile", "~/.ssh/gitlab_key"}}},
      {"dotfiles with Include, global options, Key=value, Match and lower case",
       "Include ~/.ssh/conf.d/*.conf\n"
       "Compression yes\n"
       "\n"
       "Host=work\n"
       "\tHostName=work.example.net\n"
       "\tUser = deploy\n"
       "Match user nobody-here\n"
       "  User nobody\n"
       "host gw\n"
       "  hostname gateway.example.net\n"
       "  port=2200\n",
       {{"work", "hostname", "work.example.net"},
        {"work", "user", "deploy"},
        {"gw", "port", "2200"},
        {"gw", "hostname", "gateway.example.net"}}},
      {"CR LF line ends, quotes and trailing comments",
       "# written on another system\r\n"
       "Host \"quoted\"\r\n"
       "  User \"Ann Lee\"\r\n"
       "  IdentityFile \"~/.ssh/my key\"  # the laptop key\r\n"
       "\r\n"
       "HOST\tplain # a comment\r\n"
       "  HOSTNAME plain.example.com\r\n",
       {{"quoted", "user", "Ann Lee"},
        {"quoted", "identityfile", "~/.ssh/my key"},
        {"plain", "hostname", "plain.example.com"}}},
      {"no final line end, indented comments and form feed",
       "Host a\n  # User ignored\n  User real\f\n\n   \nHost b\n  HostName b.example.com",
       {{"a", "user", "real"}, {"b", "hostname", "b.example.com"}}},
      {"escapes and single quotes",
       "Host esc\n  User O\\'Brien\n  IdentityFile '~/.ssh/k #1'\n",
       {{"esc", "user", "O'Brien"}, {"esc", "identityfile", "~/.ssh/k #1"}}},
  };
  return configs;
}

TEST(SSHConfigDocument, RealConfigsRoundTripAndReadAsTheClientDoes) {
  SSHDashG ssh;
  for (const auto& config : realConfigs()) {
    SCOPED_TRACE(config.name);
    Document doc = Document::parse(config.text);
    // Comes before the checks on meaning, as the text must survive whatever tokenize makes of its
    // lines.
    EXPECT_EQ(doc.text(), config.text);
    auto blocks = doc.blocks();
    for (const auto& check : config.checks) {
      SCOPED_TRACE(check.host + " " + check.keyword);
      auto found = findHostBlocks(blocks, check.host);
      // Wildcard headers do not count here: "puffin" finds its own block and not "Host *". The
      // assertion also guards the found[0] below.
      ASSERT_EQ(found.size(), 1u);
      const Option* option = blocks[found[0]].first(check.keyword);
      ASSERT_NE(option, nullptr);
      // Comparing the whole list shows that a quoted value stays one argument: "Ann Lee" must not
      // become two.
      EXPECT_EQ(option->arguments, std::vector<std::string>{check.value});
      // The client judges the entire text, wildcard and Match blocks included, so a check can only
      // hold if no other block that applies sets the keyword first.
      auto view = ssh.resolve(config.text, check.host);
      ASSERT_TRUE(view.accepted) << view.error;
      EXPECT_EQ(view.get(check.keyword), check.value);
    }
  }
}

TEST(SSHConfigDocument, AnyBytesRoundTrip) {
  // The samples cover what a line splitter could lose: a lone or doubled '\r', a missing final
  // newline, an unclosed quote, bytes that are not UTF-8 and a very long line. The one with a zero
  // byte passes its length of 17, because a string built from the bare literal would stop at that
  // byte.
  const std::string samples[] = {
      "",
      "\n",
      "\r\n",
      "\r",
      "Host a",
      "Host a\r",
      "Host a\r\r\n",
      "\n\n\nHost a\n\n",
      std::string("Host a\0b\nUser \"x\n", 17),
      "Host \xff\xfe\n  User \x80\n",
      "Host a\n" + std::string(200000, 'x') + "\n",
  };
  for (const auto& text : samples) EXPECT_EQ(Document::parse(text).text(), text);
}

TEST(SSHConfigDocument, LineKindsAndEnds) {
  // Five lines, each with its own trait: a CR LF comment, a lone tab, a header with "=", an
  // unclosed quote and a last line without a line end.
  Document doc = Document::parse("# c\r\n\t\nHost=a\n  User \"x\nPort 1");
  const auto& lines = doc.lines();
  // Must be an assertion that stops the test, because the lines are indexed up to 4 below.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].kind, LineKind::kComment);
  EXPECT_EQ(lines[0].ending, "\r\n");
  EXPECT_EQ(lines[0].text, "# c");
  EXPECT_EQ(lines[1].kind, LineKind::kBlank);
  EXPECT_EQ(lines[2].kind, LineKind::kKeyword);
  EXPECT_EQ(lines[2].keyword, "host");
  EXPECT_EQ(lines[3].badQuotes, true);
  EXPECT_EQ(lines[4].ending, "");
  // The last line has no line end, so the one before it decides. The "\r\n" of the first line has
  // no say, as the search runs from the back.
  EXPECT_EQ(doc.lineEnding(), "\n");
  EXPECT_EQ(Document::parse("Host a\r\nUser b\r\n").lineEnding(), "\r\n");
  // With no line end anywhere, the fallback "\n" is returned.
  EXPECT_EQ(Document::parse("Host a").lineEnding(), "\n");
}

TEST(SSHConfigDocument, BlocksWithLeadIn) {
  Document doc = Document::parse(
      "Compression yes\n"          // 0
      "# about work\n"             // 1
      "Host work other\n"          // 2
      "  User deploy\n"            // 3
      "  # inside\n"               // 4
      "  IdentityFile ~/.ssh/a\n"  // 5
      "  IdentityFile ~/.ssh/b\n"  // 6
      "\n"                         // 7
      "# the gateway\n"            // 8
      "Match host gw\n"            // 9
      "  Include gw.conf\n"        // 10
      "host gw\n");                // 11
  auto blocks = doc.blocks();
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].kind, BlockKind::kGlobal);
  EXPECT_EQ(blocks[0].begin, 0u);
  EXPECT_EQ(blocks[0].bodyEnd, 1u);
  EXPECT_EQ(blocks[0].end, 2u);
  ASSERT_EQ(blocks[0].options.size(), 1u);
  EXPECT_EQ(blocks[0].options[0].keyword, "compression");

  EXPECT_EQ(blocks[1].kind, BlockKind::kHost);
  EXPECT_EQ(blocks[1].patterns, (std::vector<std::string>{"work", "other"}));
  EXPECT_EQ(blocks[1].begin, 2u);
  EXPECT_EQ(blocks[1].bodyEnd, 7u);
  EXPECT_EQ(blocks[1].end, 9u);
  ASSERT_EQ(blocks[1].options.size(), 3u);
  EXPECT_EQ(blocks[1].options[2].arguments, std::vector<std::string>{"~/.ssh/b"});
  // Of the two IdentityFile lines, 5 and 6, first() returns the earlier one.
  EXPECT_EQ(blocks[1].first("identityfile")->line, 5u);
  // "work" is listed, but a second pattern beside it means the header is not for that alias alone.
  EXPECT_FALSE(blocks[1].isHostOnly("work"));

  EXPECT_EQ(blocks[2].kind, BlockKind::kMatch);
  // For a Match block, patterns holds the raw criteria words, not host patterns.
  EXPECT_EQ(blocks[2].patterns, (std::vector<std::string>{"host", "gw"}));
  EXPECT_EQ(blocks[2].options[0].keyword, "include");
  // A header on the last line: no options follow, and the end is the line count, 12.
  EXPECT_EQ(blocks[3].begin, 11u);
  EXPECT_EQ(blocks[3].end, 12u);
  EXPECT_TRUE(blocks[3].isHostOnly("gw"));
  EXPECT_FALSE(blocks[2].isHostOnly("gw"));

  // Even an empty file has its global block, so callers may rely on index 0.
  EXPECT_EQ(Document::parse("").blocks().size(), 1u);
}

// Index 0 is the global block, so the six headers below are blocks 1 to 6. They differ in just one
// respect each: an extra pattern, upper case, a tab after the keyword, Match in place of Host, or
// two arguments to one option.
TEST(SSHConfigDocument, FindBlocks) {
  Document doc = Document::parse(
      "Host gh\n  User first\n"
      "Host gh other\n  User listed\n"
      "Host GH\n  User upper\n"
      "host\tgh\n  IdentityFile ~/.ssh/tarn_work_github\n"
      "Match host gh\n  IdentityFile ~/.ssh/tarn_work_github\n"
      "Host k\n  IdentityFile ~/.ssh/tarn_work_github ~/.ssh/extra\n");
  auto blocks = doc.blocks();
  // Block 2 lists another pattern, block 3 differs in case and block 5 is a Match block, which
  // leaves 1 and 4.
  EXPECT_EQ(findHostBlocks(blocks, "gh"), (std::vector<size_t>{1, 4}));
  EXPECT_EQ(findHostBlocks(blocks, "GH"), (std::vector<size_t>{3}));
  // An empty alias must not pick up the global block, which has no patterns at all.
  EXPECT_TRUE(findHostBlocks(blocks, "").empty());
  // Lookup by option ignores the block's kind, so Match block 5 counts. Block 6 does not, because
  // its IdentityFile has two arguments.
  EXPECT_EQ(findBlocksByOption(blocks, "identityfile", "~/.ssh/tarn_work_github"), (std::vector<size_t>{4, 5}));
  EXPECT_TRUE(findBlocksByOption(blocks, "identityfile", "~/.ssh/extra").empty());
}

}  // namespace
}  // namespace sshconfig
