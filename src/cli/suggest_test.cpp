/*
 * Pins the typo helper in two layers: first the raw distance over a table of word pairs, then the
 * list and its printed form over the shared test command tree, where prefixes, hidden commands and
 * commands without a handler come into play.
 */
#include "cli/suggest.hpp"

#include <gtest/gtest.h>

#include "command_test_tree.hpp"

namespace cli {
namespace {

TEST(EditDistance, Table) {
  struct Case {
    std::string_view a, b;
    bool ignoreCase;
    int distance;
  };
  // Two swapped neighbours count as two edits, not one: "ssh" to "shs" costs 2, just within the
  // limit for a suggestion.
  const Case cases[] = {
      {"", "", false, 0},          {"git", "git", false, 0}, {"", "abc", false, 3},
      {"abc", "", false, 3},       {"Git", "git", false, 1}, {"Git", "git", true, 0},
      {"Git", "gh", true, 2},      {"Git", "init", true, 2}, {"kitten", "sitting", false, 3},
      {"flaw", "lawn", false, 2},  {"ssh", "shs", false, 2}, {"update", "upadte", false, 2},
      {"vault", "VAULT", true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b, c.ignoreCase), c.distance) << c.a << " / " << c.b;
    // Swapping the arguments turns insertions into deletions, so a wrong cost for either shows up
    // here.
    EXPECT_EQ(editDistance(c.b, c.a, c.ignoreCase), c.distance) << "symmetric: " << c.b << " / " << c.a;
  }
}

TEST(Suggestions, ListedChildrenInRegistrationOrder) {
  auto root = testing::makeTestTree();
  // The empty word is a prefix of any name, so it brings back the listed children in order.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"remot", {"remote"}},
      {"REMOTE", {"remote"}},
      {"stat", {"status"}},  // two insertions, and a prefix
      {"st", {"status"}},    // four edits away, but a prefix
      {"s", {"status"}},     // the hidden "secret" is never offered
      {"connectt", {"connect"}},
      {"emptx", {}},  // "empty" has no listed child and no handler
      {"xyzzy", {}},
      {"", {"remote", "connect", "status"}},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(suggestionsFor(*root, typed), expected) << typed;
}

TEST(Suggestions, Text) {
  auto root = testing::makeTestTree();
  EXPECT_EQ(suggestionText(*root, "statsu"), "\n\nDid you mean this?\n\tstatus\n");
  EXPECT_EQ(suggestionText(*root, "nothing-like-it"), "");
}

}  // namespace
}  // namespace cli
