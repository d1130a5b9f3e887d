/*
 * Checks command lookup, the running of a command and the adding of built-ins against trees from
 * makeTestTree. The table-driven tests build a new tree for each case, so parsed flags and
 * replaced handlers do not carry over. The RunCommand tests install the built-ins, swap the
 * handler of "connect" for record, and compare the shared vector seen after the run with what they
 * expect.
 */
#include "cli/parser.hpp"

#include <gtest/gtest.h>

#include "cli/builtins.hpp"
#include "command_test_tree.hpp"

namespace cli {
namespace {

// Calls findCommand on the tree just as makeTestTree returns it, without installBuiltins.
TEST(FindCommand, DescendsByExactNames) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    // Words expected to remain, in typed order and with flags kept.
    std::vector<std::string> rest;
    // The exact error text, suggestions included; an empty string stands for no error.
    std::string error;
  };
  // The suggestions show both matching rules. "ad" is one insertion away from "add". "rem" is
  // three away from "remote", over the limit of two, and is offered as a prefix. "Remote" fails
  // the case-sensitive lookup, yet its distance ignoring case is 0.
  const Case cases[] = {
      {{}, "app", {}, ""},
      {{"remote"}, "app remote", {}, ""},
      {{"remote", "add", "o", "u"}, "app remote add", {"o", "u"}, ""},
      // Under a group, as at the root, a word that names no child is an error.
      {{"remote", "nope"}, "app remote", {"nope"}, "unknown command \"nope\" for \"app remote\""},
      {{"remote", "ad"},
       "app remote",
       {"ad"},
       "unknown command \"ad\" for \"app remote\"\n\nDid you mean this?\n\tadd\n"},
      {{"remote", "nope", "--help"}, "app remote", {"nope", "--help"}, "unknown command \"nope\" for \"app remote\""},
      {{"remote", "add", "prune"}, "app remote add", {"prune"}, ""},
      {{"--help", "remote"}, "app remote", {"--help"}, ""},  // the help flag takes no value
      {{"-h", "remote", "-h", "add"}, "app remote add", {"-h", "-h"}, ""},
      {{"-v", "status"}, "app status", {"-v"}, ""},
      {{"remote", "prune", "--exclude", "a"}, "app remote prune", {"--exclude", "a"}, ""},
      {{"--", "remote"}, "app", {"--", "remote"}, ""},  // "--" ends the search
      {{"--x=1", "remote"}, "app remote", {"--x=1"}, ""},
      {{"--unknown", "remote"}, "app remote", {"--unknown"}, ""},
      {{"-u", "remote"}, "app remote", {"-u"}, ""},
      {{"connect", "-m", "remote"}, "app connect", {"-m", "remote"}, ""},  // the flag's value
      {{"connect", "--mode", "remote"}, "app connect", {"--mode", "remote"}, ""},
      {{"-hv", "status"}, "app status", {"-hv"}, ""},
      {{""}, "app", {""}, ""},
      {{"Remote"}, "app", {"Remote"}, "unknown command \"Remote\" for \"app\"\n\nDid you mean this?\n\tremote\n"},
      {{"rem"}, "app", {"rem"}, "unknown command \"rem\" for \"app\"\n\nDid you mean this?\n\tremote\n"},
      {{"foo", "--help"}, "app", {"foo", "--help"}, "unknown command \"foo\" for \"app\""},
      {{"--help", "foo"}, "app", {"--help", "foo"}, "unknown command \"foo\" for \"app\""},
      {{"--nope", "foo"}, "app", {"--nope", "foo"}, "unknown command \"foo\" for \"app\""},
      {{"secret"}, "app secret", {}, ""},  // hidden commands still run
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto root = testing::makeTestTree();
    Found found = findCommand(*root, c.args);
    EXPECT_EQ(found.command->path(), c.path);
    EXPECT_EQ(found.args, c.rest);
    EXPECT_EQ(found.error.value_or(""), c.error);
  }
}

// Kept at namespace scope so that record, a plain function, can write to it.
std::vector<std::string> seen;
// Puts the value of "mode" after the positionals, so one comparison covers both. The status 7
// differs from the 0 and 1 that runCommand returns by itself, which shows that the handler's
// status came through.
int record(const Invocation& inv) {
  seen = inv.args;
  seen.push_back("mode=" + inv.stringFlag("mode"));
  return 7;
}

TEST(RunCommand, HandlerGetsPositionalsAndItsStatusIsReturned) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> seen;
  };
  // The first case gives no flag and so pins the default "fast". The last shows that "--" turns
  // "-web" into a positional instead of a flag.
  const Case cases[] = {
      {{"web"}, 7, {"web", "mode=fast"}},
      {{"-m", "slow", "web"}, 7, {"web", "mode=slow"}},
      {{"web", "--mode=slow"}, 7, {"web", "mode=slow"}},
      {{"--", "-web"}, 7, {"-web", "mode=fast"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto root = testing::makeTestTree();
    installBuiltins(*root, {});
    Command& connect = *root->findChild("connect");
    connect.handler = record;
    seen.clear();
    EXPECT_EQ(runCommand(connect, c.args), c.status);
    EXPECT_EQ(seen, c.seen);
  }
}

// "-h a b" expects 0 although "connect" takes exactly one argument, which pins that help is
// answered before the argument rule.
TEST(RunCommand, HelpVersionAndRuleViolationsSkipTheHandler) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--help"}, 0}, {{"-h", "a", "b"}, 0}, {{}, 1},  // exactly one argument
      {{"a", "b"}, 1}, {{"-q", "a"}, 1},                // unknown flag
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto root = testing::makeTestTree();
    installBuiltins(*root, {});
    Command& connect = *root->findChild("connect");
    connect.handler = record;
    // A marker that record would overwrite: finding it unchanged proves the handler did not run.
    seen = {"untouched"};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runCommand(connect, args), status);
    // GoogleTest allows one capture per stream at a time, so both must end before the next case
    // starts its own.
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, std::vector<std::string>{"untouched"});
    // Output belongs on one stream only: status 0 means text on stdout and an empty stderr, and
    // status 1 the reverse.
    EXPECT_EQ(out.empty(), status != 0) << out;
    EXPECT_EQ(err.empty(), status == 0) << err;
  }
}

// The words passed to installBuiltins decide whether "__complete" is added: "status" leaves it
// out, while "__complete st" brings it in.
TEST(Execute, HiddenRequestCommandOnlyWhenAsked) {
  auto root = testing::makeTestTree();
  installBuiltins(*root, {"status"});
  EXPECT_EQ(root->findChild("__complete"), nullptr);
  EXPECT_NE(root->findChild("help"), nullptr);
  EXPECT_NE(root->findChild("completion"), nullptr);

  auto asked = testing::makeTestTree();
  installBuiltins(*asked, {"__complete", "st"});
  Command* request = asked->findChild("__complete");
  // Stops the test on null, since the checks below dereference the pointer.
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->hidden);
  // suggestionsFor filters by isListed, so this also keeps the command out of the suggestions.
  EXPECT_FALSE(request->isListed());
}

}  // namespace
}  // namespace cli
