#include "cli/command_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/help.hpp"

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
    ASSERT_EQ(cmd->children.size(), 1u);
    EXPECT_EQ(cmd->children[0]->shortHelp.view().data(), childText.data());
    EXPECT_TRUE(cmd->children[0]->longHelp.empty());
    EXPECT_EQ(helpText(*cmd->children[0]), std::string(childText) + "\n\n");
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

}  // namespace
}  // namespace cli
