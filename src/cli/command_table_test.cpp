#include "cli/command_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/builtins.hpp"
#include "cli/completion.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "command_test_tree.hpp"

namespace cli {
namespace {

constexpr FlagEntry kFlags[] = {{.name = "force", .shorthand = 'f', .usageKey = "git.ssh.short"}};
constexpr CommandEntry kChild = {.use = "sync", .shortKey = "git.sync.short"};
constexpr CommandEntry kChildren[] = {kChild};
constexpr CommandEntry kTable = {
    .use = "git", .shortKey = "git.short", .longKey = "git.long", .flags = kFlags, .children = kChildren};

class CommandTableTest : public ::testing::Test {
 protected:
  void TearDown() override { i18n::setLanguage("en"); }
};

// The tree is built at every start: its texts are the catalogue's own bytes,
// in the language current while building, and a later change of language
// leaves a built tree as it was.
TEST_F(CommandTableTest, TextsViewTheCatalogueInTheLanguageOfBuilding) {
  for (std::string_view lang : {"en", "ko"}) {
    SCOPED_TRACE(std::string(lang));
    i18n::setLanguage(lang);
    auto cmd = buildCommand(kTable);
    std::string_view shortText = i18n::textView("git.short");
    std::string_view longText = i18n::textView("git.long");
    std::string_view usage = i18n::textView("git.ssh.short");
    std::string_view childText = i18n::textView("git.sync.short");
    i18n::setLanguage(lang == "ko" ? "en" : "ko");

    EXPECT_EQ(cmd->shortHelp.view(), shortText);
    EXPECT_EQ(cmd->shortHelp.view().data(), shortText.data());
    EXPECT_EQ(cmd->longHelp.view().data(), longText.data());
    ASSERT_EQ(cmd->flags.size(), 1u);
    EXPECT_EQ(cmd->flags[0].usage.view().data(), usage.data());
    ASSERT_EQ(cmd->children().size(), 1u);
    EXPECT_EQ(cmd->children()[0]->shortHelp.view().data(), childText.data());
    EXPECT_TRUE(cmd->children()[0]->longHelp.empty());
    EXPECT_EQ(helpText(*cmd->children()[0]), std::string(childText) + "\n\n");
  }
}

// Texts made at run time are held by the command itself, beyond the life of
// what they were made from.
TEST_F(CommandTableTest, TextsMadeAtRunTimeAreOwned) {
  auto cmd = makeCommand("tool", std::string("made ") + "here");
  Flag flag{.name = "x"};
  {
    std::string made = "help for " + cmd->name();
    flag.usage = made;
    made.assign(made.size(), '?');
  }
  cmd->addFlag(std::move(flag));
  auto copy = *cmd->findFlag("x");
  EXPECT_EQ(cmd->shortHelp.view(), "made here");
  EXPECT_EQ(copy.usage.view(), "help for tool");
  EXPECT_TRUE(HelpText().empty());
  EXPECT_TRUE(HelpText::fixed("").empty());
}

// A tree whose groups are reached before their children were built: "nest"
// is listed only through a grandchild, "quiet" holds nothing listed.
constexpr CommandEntry kRemoteLeaves[] = {
    {.use = "add <name>",
     .shortKey = "git.ssh.short",
     .rule = ArgRule::kExactly,
     .count = 1,
     .handler = testing::succeed},
    {.use = "prune", .shortKey = "git.pat.short", .handler = testing::succeed, .flags = kFlags},
};
constexpr CommandEntry kDeep[] = {{.use = "deep", .shortKey = "cert.short", .handler = testing::succeed}};
constexpr CommandEntry kInner[] = {{.use = "inner", .shortKey = "k8s.short", .children = kDeep}};
constexpr CommandEntry kSecret[] = {
    {.use = "secret", .shortKey = "gh.short", .handler = testing::succeed, .hidden = true}};
constexpr CommandEntry kTop[] = {
    {.use = "remote", .shortKey = "git.profile.short", .children = kRemoteLeaves},
    {.use = "nest", .shortKey = "git.sync.short", .children = kInner},
    {.use = "quiet", .shortKey = "git.short", .children = kSecret},
};
constexpr CommandEntry kApp = {.use = "app", .shortKey = "git.long", .children = kTop};

std::unique_ptr<Command> freshTree(const std::vector<std::string>& args = {}) {
  auto root = buildCommand(kApp);
  installBuiltins(*root, args);
  return root;
}

TEST_F(CommandTableTest, GroupsAnswerBeforeTheirChildrenWereBuilt) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {{"nest", "inner", "deep"}, "app nest inner deep", ""},
      {{"remote", "prune", "-f"}, "app remote prune", ""},
      {{"nest", "innr"}, "app nest", "unknown command \"innr\" for \"app nest\"\n\nDid you mean this?\n\tinner\n"},
      {{"nest", "inner", "dep"},
       "app nest inner",
       "unknown command \"dep\" for \"app nest inner\"\n\nDid you mean this?\n\tdeep\n"},
      {{"remote", "zzz"}, "app remote", "unknown command \"zzz\" for \"app remote\""},
      // A group whose only child is hidden is no suggestion.
      {{"quit"}, "app", "unknown command \"quit\" for \"app\""},
      {{"nst"}, "app", "unknown command \"nst\" for \"app\"\n\nDid you mean this?\n\tnest\n"},
      {{"quiet", "secret"}, "app quiet secret", ""},
      // The built-ins follow the table's children, the request command only
      // when asked for.
      {{"help", "nest"}, "app help", ""},
      {{"completion", "powrshell"},
       "app completion",
       "unknown command \"powrshell\" for \"app completion\"\n\nDid you mean this?\n\tpowershell\n"},
      {{std::string(kCompleteRequest), "nest"}, "app __complete", ""},
      {{"-h", std::string(kCompleteRequest)}, "app", "unknown command \"__complete\" for \"app\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto root = freshTree(c.args);
    Found found = findCommand(*root, c.args);
    EXPECT_EQ(found.command->path(), c.path);
    EXPECT_EQ(found.error.value_or(""), c.error);
  }
}

TEST_F(CommandTableTest, HelpOfAGroupWhoseChildrenWereNeverAskedFor) {
  auto root = freshTree();
  std::string rootHelp = helpText(*root);
  EXPECT_NE(rootHelp.find("\n  nest        " + std::string(i18n::textView("git.sync.short")) + "\n"), std::string::npos)
      << rootHelp;
  EXPECT_EQ(rootHelp.find("quiet"), std::string::npos) << rootHelp;

  auto other = freshTree();
  std::string nestHelp = helpText(*findCommand(*other, {"nest"}).command);
  EXPECT_NE(nestHelp.find("Available Commands:\n  inner       " + std::string(i18n::textView("k8s.short"))),
            std::string::npos)
      << nestHelp;
  EXPECT_NE(nestHelp.find("Use \"app nest [command] --help\""), std::string::npos) << nestHelp;
  // Neither runnable nor with a listed child: its text alone.
  auto third = freshTree();
  EXPECT_EQ(helpText(*third->findChild("quiet")), std::string(i18n::textView("git.short")) + "\n\n");
}

TEST_F(CommandTableTest, CompletionUnderGroupsNotYetBuilt) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
  };
  auto line = [](std::string_view name, i18n::Key key) {
    std::string_view text = i18n::textView(key);
    return std::string(name) + "\t" + std::string(text.substr(0, text.find('\n')));
  };
  const Case cases[] = {
      {{"nest", ""}, {line("inner", "k8s.short")}},
      {{"nest", "inner", "d"}, {line("deep", "cert.short")}},
      {{"help", "nest", "inner", ""}, {line("deep", "cert.short")}},
      {{"remote", "prune", "--"}, {line("--force", "git.ssh.short"), "--help\thelp for prune"}},
      {{"quiet", ""}, {}},
      {{"completion", "f"}, {"fish\tGenerate the autocompletion script for fish"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    auto root = freshTree({std::string(kCompleteRequest)});
    EXPECT_EQ(completeWords(*root, c.words), c.want);
  }
}

// Children are kept in the order they were given, whether made later from a
// table or by another maker, or added by hand: the built-in help command
// does not shadow a table's own.
TEST_F(CommandTableTest, ChildrenKeepTheirOrderWhenMadeLater) {
  static constexpr CommandEntry kOwnHelp[] = {{.use = "help", .shortKey = "cert.short", .handler = testing::succeed}};
  static constexpr CommandEntry kTool = {.use = "tool", .shortKey = "git.short", .children = kOwnHelp};
  auto root = buildCommand(kTool);
  root->makeChildrenLater([](Command& cmd) { cmd.addChild(makeCommand("later", "Made later")); });
  root->addChild(makeCommand("extra", "By hand"));
  installBuiltins(*root, {});
  std::vector<std::string> names;
  for (const auto& c : root->children()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"help", "later", "extra", "completion"}));
  EXPECT_EQ(root->findChild("help")->shortHelp.view(), i18n::textView("cert.short"));
  EXPECT_EQ(root->findChild("completion")->children().size(), 4u);
}

}  // namespace
}  // namespace cli
