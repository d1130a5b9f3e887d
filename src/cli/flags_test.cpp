/*
 * Pins down the accepted flag forms, the exact error messages, the default flags and the small
 * value helpers. The parse tests are tables: each row is run against a newly built command, since
 * parsing writes its values into the command's own flags. The accepted rows compare the positional
 * arguments and the flag values, while the failing rows compare the whole message.
 */
#include "cli/flags.hpp"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A command with one flag of each kind, plus the parser's help flag.
std::unique_ptr<Command> makeFixture() {
  auto cmd = makeCommand("generate <profile>", "Generate", "", ArgRule::kNone, 0, nullptr);
  cmd->addFlag(
      {.name = "type", .shorthand = 't', .kind = FlagKind::kString, .defaultValue = "ed25519", .usage = "Key type"});
  cmd->addFlag({.name = "provider", .shorthand = 'p', .kind = FlagKind::kStringList, .usage = "Providers"});
  cmd->addFlag({.name = "force", .shorthand = 'f', .kind = FlagKind::kBool, .usage = "Force"});
  // Has no shorthand, so its error message must show "--dry-run" alone where others show both
  // forms.
  cmd->addFlag({.name = "dry-run", .kind = FlagKind::kBool, .usage = "No shorthand"});
  // Comes after the other flags, so that help would see a shorthand already in use; here "h" is
  // free. The command has no version, hence "--version" and "-v" are unknown in the error table.
  addDefaultFlags(*cmd);
  return cmd;
}

// The members' initial values describe a command with no flags given, so a row names only what its
// words change.
struct ParseCase {
  std::vector<std::string> args;
  std::vector<std::string> positional;
  std::string type = "ed25519";
  std::vector<std::string> providers;
  bool force = false;
  bool help = false;
};

TEST(ParseFlags, AcceptedForms) {
  // The less obvious rows: "-t=" has nothing after the "=", so the "=" itself becomes the value;
  // "-t -x" takes the second word as the value although it looks like a flag; "-ftrsa" sets f and
  // gives "rsa" to t. In "--provider=a,b -pc" the second use appends, giving three items.
  const ParseCase cases[] = {
      {.args = {}, .positional = {}},
      {.args = {"work"}, .positional = {"work"}},
      {.args = {"--type", "rsa", "work"}, .positional = {"work"}, .type = "rsa"},
      {.args = {"--type=rsa", "work"}, .positional = {"work"}, .type = "rsa"},
      {.args = {"--type="}, .positional = {}, .type = ""},
      {.args = {"-t", "rsa"}, .positional = {}, .type = "rsa"},
      {.args = {"-trsa"}, .positional = {}, .type = "rsa"},
      {.args = {"-t=rsa"}, .positional = {}, .type = "rsa"},
      {.args = {"-t="}, .positional = {}, .type = "="},
      {.args = {"work", "-t", "rsa-2048", "github"}, .positional = {"work", "github"}, .type = "rsa-2048"},
      {.args = {"-t", "a", "--type", "b"}, .positional = {}, .type = "b"},
      {.args = {"-t", "-x"}, .positional = {}, .type = "-x"},
      {.args = {"-p", "github", "-p", "gitlab"}, .positional = {}, .providers = {"github", "gitlab"}},
      {.args = {"--provider", "github,gitlab"}, .positional = {}, .providers = {"github", "gitlab"}},
      {.args = {"--provider=a,b", "-pc"}, .positional = {}, .providers = {"a", "b", "c"}},
      {.args = {"--provider", "\"a,b\",c"}, .positional = {}, .providers = {"a,b", "c"}},
      {.args = {"--provider="}, .positional = {}, .providers = {}},
      {.args = {"-f"}, .positional = {}, .force = true},
      {.args = {"-fh"}, .positional = {}, .force = true, .help = true},
      {.args = {"-ftrsa"}, .positional = {}, .type = "rsa", .force = true},
      {.args = {"--force=false"}, .positional = {}, .force = false},
      {.args = {"--force=T", "--help=1"}, .positional = {}, .force = true, .help = true},
      {.args = {"-f=False"}, .positional = {}, .force = false},
      {.args = {"--", "-f", "--type", "x"}, .positional = {"-f", "--type", "x"}},
      {.args = {"a", "--", "b"}, .positional = {"a", "b"}},
      {.args = {"-", ""}, .positional = {"-", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto cmd = makeFixture();
    auto positional = parseFlags(*cmd, c.args);
    // Stops the test on an error, as reading the arguments of a failed result below would be
    // invalid.
    ASSERT_TRUE(positional.has_value()) << positional.error().message;
    EXPECT_EQ(*positional, c.positional);
    // Read from stringValue and not from defaultValue, so rows without a type also check that the
    // default is in place before parsing.
    EXPECT_EQ(cmd->findFlag("type")->stringValue, c.type);
    EXPECT_EQ(cmd->findFlag("provider")->listValue, c.providers);
    EXPECT_EQ(cmd->findFlag("force")->boolValue, c.force);
    EXPECT_EQ(cmd->findFlag("help")->boolValue, c.help);
  }
}

TEST(ParseFlags, Errors) {
  // Short flag errors quote what is left of the group, not the whole word: "-hfalse" sets h and f,
  // then fails on "a" and reports "-alse". List errors carry the splitter's own text, where column
  // 2 is the quote in a"b.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"--version"}, "unknown flag: --version"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-fx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-hfalse"}, "unknown shorthand flag: 'a' in -alse"},
      {{"-v"}, "unknown shorthand flag: 'v' in -v"},
      {{"--type"}, "flag needs an argument: --type"},
      {{"work", "-t"}, "flag needs an argument: 't' in -t"},
      {{"-ft"}, "flag needs an argument: 't' in -t"},
      {{"--help=x"}, "invalid argument \"x\" for \"-h, --help\" flag: expected true or false"},
      {{"--dry-run=yes"}, "invalid argument \"yes\" for \"--dry-run\" flag: expected true or false"},
      {{"-f=2"}, "invalid argument \"2\" for \"-f, --force\" flag: expected true or false"},
      {{"--provider", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-p, --provider\" flag: parse error on line 1, column 2: bare \" in "
       "non-quoted-field"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-="}, "bad flag syntax: -="},
      // Parsing stops at the first error.
      {{"--nope", "--other"}, "unknown flag: --nope"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto cmd = makeFixture();
    auto positional = parseFlags(*cmd, args);
    // Has to hold before the message is read, since a successful result has no error to look at.
    ASSERT_FALSE(positional.has_value());
    EXPECT_EQ(positional.error().message, message);
  }
}

TEST(ParseFlags, DefaultFlagsDoNotTakeTakenShorthands) {
  auto root = makeCommand("tarn", "Root");
  root->version = "1.2.3";
  // Takes "v" first, which leaves the version flag with its long form only.
  root->addFlag({.name = "verbose", .shorthand = 'v', .kind = FlagKind::kBool});
  addDefaultFlags(*root);
  addDefaultFlags(*root);  // a second call adds nothing
  // The three are verbose, help and version; a repeated call that added flags again would raise
  // the count.
  ASSERT_EQ(root->flags.size(), 3u);
  EXPECT_EQ(root->findFlag("help")->shorthand, 'h');
  EXPECT_EQ(root->findFlag("help")->usage.view(), "help for tarn");
  EXPECT_EQ(root->findFlag("version")->shorthand, 0);
  EXPECT_EQ(root->findFlag("version")->usage.view(), "version for tarn");

  // The version flag depends on the command's own version string, and this command has none.
  auto child = makeCommand("ssh [server]", "Connect");
  addDefaultFlags(*child);
  EXPECT_EQ(child->findFlag("version"), nullptr);
}

TEST(ParseBool, Spellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(parseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_EQ(parseBool(no), false) << no;
  // Near misses: spellings are compared exactly, so mixed case, a leading space, an empty text and
  // numbers other than 0 and 1 are refused.
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) EXPECT_FALSE(parseBool(bad).has_value()) << bad;
}

TEST(QuoteChar, LikeACharacterLiteral) {
  // The last two rows lie on both sides of the 0xA0 limit: 0x85 is a control character and is
  // written as an escape, while 0xE9 is printed as its two UTF-8 bytes.
  const std::pair<char, std::string> cases[] = {
      {'x', "'x'"},        {'\'', "'\\''"},     {'\\', "'\\\\'"},      {'\n', "'\\n'"},
      {'\x01', "'\\x01'"}, {'\x7f', "'\\x7f'"}, {'\x85', "'\\u0085'"}, {'\xe9', "'\xc3\xa9'"},
  };
  // Prints the number, since some of these bytes would not be readable in a failure message.
  for (const auto& [c, quoted] : cases) EXPECT_EQ(quoteChar(c), quoted) << static_cast<int>(c);
}

}  // namespace
}  // namespace cli
