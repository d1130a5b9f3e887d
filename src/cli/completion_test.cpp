/*
 * Checks completion at two levels: the candidates computed for a typed line, and the text of the
 * generated scripts. The first test runs completeWords directly on a small tree with the built-in
 * commands installed, so neither a shell nor a process is involved. Expected lists are compared
 * whole, order and descriptions included.
 */
#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include "cli/builtins.hpp"
#include "cli/parser.hpp"
#include "command_test_tree.hpp"

namespace cli {
namespace {

// Completes the first argument only, which shows whether the words already typed are counted
// correctly.
std::vector<std::string> servers(const std::vector<std::string>& argsSoFar) {
  if (!argsSoFar.empty()) return {};
  return {"db\t10.0.0.2", "web\t10.0.0.1"};
}

TEST(CompleteWords, CommandsFlagsAndArguments) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> candidates;
  };
  // In "connect -m x w" the flag takes "x", so "w" is still the first argument and "web" matches.
  // In "connect web" plus an empty word, the first argument is taken and the list is empty.
  const Case cases[] = {
      {{""},
       {"completion\tGenerate the autocompletion script for the specified shell", "connect\tConnect",
        "help\tHelp about any command", "remote\tRemote things", "status\tShow status"}},
      {{"re"}, {"remote\tRemote things"}},
      {{"remote", ""}, {"add\tAdd a remote", "prune\tPrune"}},
      {{"remote", "p"}, {"prune\tPrune"}},
      {{"-h", "remote", "a"}, {"add\tAdd a remote"}},
      {{"nope", ""}, {}},
      {{"sec"}, {}},  // hidden
      {{"remote", "prune", "--"}, {"--dry-run\tOnly show", "--exclude\tSkip these", "--help\thelp for prune"}},
      {{"remote", "prune", "-"},
       {"--dry-run\tOnly show", "--exclude\tSkip these", "-x\tSkip these", "--help\thelp for prune",
        "-h\thelp for prune"}},
      {{"--v"}, {"--version\tversion for app"}},
      {{"connect", "--m"}, {"--mode\tMode"}},
      {{"connect", "--mode", ""}, {}},  // a flag's value
      {{"connect", "-m", "w"}, {}},
      {{"connect", ""}, {"db\t10.0.0.2", "web\t10.0.0.1"}},
      {{"connect", "w"}, {"web\t10.0.0.1"}},
      {{"connect", "-m", "x", "w"}, {"web\t10.0.0.1"}},
      {{"connect", "web", ""}, {}},
      {{"connect", "--", "-"}, {}},
      {{"help", "re"}, {"remote\tRemote things"}},
      {{"help", "remote", ""}, {"add\tAdd a remote", "prune\tPrune"}},
      {{"completion", "z"}, {"zsh\tGenerate the autocompletion script for zsh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Each case needs a fresh tree, because completeWords adds default flags to the one it is
    // given.
    auto root = testing::makeTestTree();
    root->findChild("connect")->completeArgs = servers;
    // Installs the hidden request command too, so the first case also proves that it is not
    // offered.
    installBuiltins(*root, {"__complete"});
    EXPECT_EQ(completeWords(*root, c.words), c.candidates);
  }
}

TEST(CompletionScript, NamesTheProgramAndHonoursDescriptions) {
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    std::string with = completionScript(shell, "app", true);
    std::string without = completionScript(shell, "app", false);
    EXPECT_NE(with.find("app"), std::string::npos);
    EXPECT_NE(with.find("__complete"), std::string::npos);
    // The adjacent literals join into the program marker, which must have been replaced
    // throughout.
    EXPECT_EQ(with.find("@"
                        "PROG@"),
              std::string::npos);
    EXPECT_NE(with, without);
  }
}

}  // namespace
}  // namespace cli
