/*
 * Checks which candidates completeWords offers for a partly typed command line, and that
 * completionScript fills in its templates. A test tree is given argument kinds and a lister with
 * fixed names, so each table row can state the exact list expected. The last word of a row is the
 * one being completed, and an empty one asks for whatever may come next.
 */
#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include "cli/builtins.hpp"
#include "cli/parser.hpp"
#include "command_test_tree.hpp"

namespace cli {
namespace {

// Names by kind; a provider's names say which arguments came before.
std::vector<std::string> names(Complete kind, const std::vector<std::string>& argsSoFar) {
  // The provider name encodes the arguments passed in: none gives "github-0", and {"work"} gives
  // "github-1-work".
  switch (kind) {
    case Complete::kServer:
      return {"db\t10.0.0.2", "web\t10.0.0.1"};
    case Complete::kProvider:
      return {"github-" + std::to_string(argsSoFar.size()) + (argsSoFar.empty() ? "" : "-" + argsSoFar[0])};
    case Complete::kProfile:
      return {"work", "-flagish", "", "\tno-value"};  // only the first is a name to offer
    // Paths are the shell's business, so "never" among the candidates would show that the lister
    // was asked for a kind it should not see.
    default:
      return {"never"};
  }
}

constexpr Complete kConnectArgs[] = {Complete::kServer};
// The position in the array is the position of the argument: after "work gh" the third entry
// applies and the answer is the directory marker. A fifth argument has no entry and gets no
// candidates.
constexpr Complete kAddArgs[] = {Complete::kProfile, Complete::kProvider, Complete::kDirectory, Complete::kFile};

std::unique_ptr<Command> treeWithKinds() {
  auto root = testing::makeTestTree();
  root->listNames = names;
  root->findChild("connect")->argKinds = kConnectArgs;
  Command* add = root->findChild("remote")->findChild("add");
  add->argKinds = kAddArgs;
  // Gives the flag's value a kind of its own, so "-p" followed by an empty word offers providers
  // although the first argument is a profile.
  add->addFlag({.name = "provider", .shorthand = 'p', .kind = FlagKind::kString, .complete = Complete::kProvider});
  installBuiltins(*root, {"__complete"});
  return root;
}

TEST(CompleteWords, CommandsFlagsAndArguments) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> candidates;
  };
  // Flags and their values do not count as arguments: "connect -m x w" still completes the server.
  // After "--" a lone "-" is the start of an argument, so no flags are offered, and no server name
  // matches it.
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
      // Each argument by its kind; paths are left to the shell.
      {{"remote", "add", ""}, {"work"}},
      {{"remote", "add", "w"}, {"work"}},
      {{"remote", "add", "x"}, {}},
      {{"remote", "add", "work", ""}, {"github-1-work"}},
      {{"remote", "add", "work", "gh", ""}, {"\t:directories"}},
      {{"remote", "add", "work", "gh", "~/sr"}, {"\t:directories"}},
      {{"remote", "add", "work", "gh", "/src", ""}, {"\t:files"}},
      {{"remote", "add", "work", "gh", "/src", "f", ""}, {}},
      {{"remote", "add", "-p", ""}, {"github-0"}},  // a flag's value by the flag's kind
      {{"remote", "add", "work", "--provider", "g"}, {"github-1-work"}},
      {{"remote", "add", "--provider=x", "w"}, {"work"}},
      {{"connect", "--mode", "w"}, {}},  // a flag of no kind offers nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Each row gets a new tree, so flag values or other state cannot carry over from the row
    // before.
    auto root = treeWithKinds();
    EXPECT_EQ(completeWords(*root, c.words), c.candidates);
  }
}

// Here an argument has a kind but the root has no listNames, which must give an empty list and not
// a call through an unset function.
TEST(CompleteWords, ProgramNamesWithoutALister) {
  auto root = testing::makeTestTree();
  root->findChild("connect")->argKinds = kConnectArgs;
  installBuiltins(*root, {"__complete"});
  EXPECT_EQ(completeWords(*root, {"connect", ""}), std::vector<std::string>{});
}

TEST(CompletionScript, NamesTheProgramAndHonoursDescriptions) {
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    std::string with = completionScript(shell, "app", true);
    std::string without = completionScript(shell, "app", false);
    EXPECT_NE(with.find("app"), std::string::npos);
    EXPECT_NE(with.find("__complete"), std::string::npos);
    // The two literals join into the program name marker, and finding it would mean that a
    // placeholder was left unfilled.
    EXPECT_EQ(with.find("@"
                        "PROG@"),
              std::string::npos);
    // Fails for a template that ignores the descriptions switch, as both scripts would then be
    // equal.
    EXPECT_NE(with, without);
  }
}

}  // namespace
}  // namespace cli
