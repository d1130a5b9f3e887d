/*
 * Compares help output mostly as whole strings, so spacing, order and final newlines count as much
 * as the words. The fixture prepares a full command tree, and tests pick a command from it through
 * at or build their own command or flag list for edge cases.
 */
#include "cli/help.hpp"

#include <gtest/gtest.h>

#include "cli/builtins.hpp"
#include "cli/flags.hpp"
#include "cli/parser.hpp"
#include "command_test_tree.hpp"

namespace cli {
namespace {

// The default flags are added last, so that the commands from installBuiltins are already in the
// tree by then.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::makeTestTree();
    installBuiltins(*root, {});
    addDefaultFlagsToTree(*root);
  }
  // The reference points into root's tree. findCommand does not fail on an unknown name but stops
  // at the last command it matched, so a misspelt path yields a parent.
  Command& at(const std::vector<std::string>& path) { return *findCommand(*root, path).command; }
  std::unique_ptr<Command> root;
};

// The usage shows no "app [flags]" line because only a command with a handler gets one. The
// installed commands are sorted in among the others.
TEST_F(HelpTest, RootGroup) {
  EXPECT_EQ(helpText(*root),
            "App long text.\n\nSecond paragraph.\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  connect     Connect\n"
            "  help        Help about any command\n"
            "  remote      Remote things\n"
            "  status      Show status\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for app\n"
            "  -v, --version   version for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST_F(HelpTest, NestedGroupHasNoVersionFlag) {
  EXPECT_EQ(helpText(at({"remote"})),
            "Remote things\n"
            "\n"
            "Usage:\n"
            "  app remote [command]\n"
            "\n"
            "Available Commands:\n"
            "  add         Add a remote\n"
            "  prune       Prune\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for remote\n"
            "\n"
            "Use \"app remote [command] --help\" for more information about a command.\n");
}

// Rows sort by long name, not by shorthand. "  -x, --exclude strings" is the longest left part
// with 23 characters, so the usage texts start after 26.
TEST_F(HelpTest, LeafFlagsAlignedAndSorted) {
  // A flag without shorthand lines its long name up with the others; the
  // usage texts start three spaces after the longest left part.
  EXPECT_EQ(usageBlock(at({"remote", "prune"})),
            "Usage:\n"
            "  app remote prune [name] [flags]\n"
            "\n"
            "Flags:\n"
            "      --dry-run           Only show\n"
            "  -x, --exclude strings   Skip these\n"
            "  -h, --help              help for prune\n");
  // A string flag shows its default in quotes.
  EXPECT_EQ(usageBlock(at({"connect"})),
            "Usage:\n"
            "  app connect [server] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for connect\n"
            "  -m, --mode string   Mode (default \"fast\")\n");
}

TEST_F(HelpTest, NameColumnGrowsWithTheLongestChild) {
  // This name has 18 characters, more than the minimum width of 11, so "status" is followed by 12
  // spaces of padding and the separator.
  root->addChild(makeCommand("a-rather-long-name", "Long", "", ArgRule::kNone, 0, testing::succeed));
  std::string usage = usageBlock(*root);
  EXPECT_NE(usage.find("\n  a-rather-long-name Long\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("\n  status             Show status\n"), std::string::npos) << usage;
}

TEST_F(HelpTest, EmptyHelpTextsAndUnlistedGroups) {
  auto& empty = at({"empty"});
  // Guards against at having fallen back to the root.
  EXPECT_EQ(empty.name(), "empty");
  // Neither runnable nor with listed children: only its text.
  EXPECT_EQ(helpText(empty), "Group without listed children\n\n");
  // With both texts empty the output starts at "Usage:", without empty lines before it.
  auto bare = makeCommand("bare", "", "", ArgRule::kNone, 0, testing::succeed);
  addDefaultFlags(*bare);
  EXPECT_EQ(helpText(*bare), "Usage:\n  bare [flags]\n\nFlags:\n  -h, --help   help for bare\n");
}

TEST_F(HelpTest, MultiLineFlagUsageKeepsItsColumn) {
  // The left part "  -l, --long string" takes 19 characters; with the gap of three, the second
  // line is indented by 22 spaces.
  std::vector<Flag> flags = {{.name = "long", .shorthand = 'l', .kind = FlagKind::kString, .usage = "one\ntwo"},
                             {.name = "x", .kind = FlagKind::kBool, .usage = "ex"}};
  EXPECT_EQ(flagUsages(flags),
            "  -l, --long string   one\n"
            "                      two\n"
            "      --x             ex\n");
}

}  // namespace
}  // namespace cli
