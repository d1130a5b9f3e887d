/*
 * Runs the two reply tests over tables of accepted and refused answers, without a terminal.
 */
#include "cmd/confirm.hpp"

#include <gtest/gtest.h>

namespace cmd {
namespace {

TEST(Confirm, YesInAnyCaseWithWhiteSpaceAround) {
  struct Case {
    std::string_view reply;
    bool yes;
  };
  // The whole trimmed reply must match, so "yes please" and "yess" fail. Unicode spaces are
  // trimmed as full UTF-8 sequences, which is why the bare byte stays and spoils the match.
  const Case cases[] = {
      {"yes", true},
      {"y", true},
      {"YES", true},
      {" Y \t\r\n", true},
      {"YeS", true},
      {"\u3000yes\u00a0", true},  // ideographic and no-break spaces
      {"\u2003y\u0085", true},    // em space, next line
      {"", false},
      {"  ", false},
      {"no", false},
      {"n", false},
      {"yes please", false},
      {"yess", false},
      {"ye", false},
      {"\xa0yes", false},  // a lone continuation byte is not white space
  };
  for (const Case& c : cases) EXPECT_EQ(isYes(c.reply), c.yes) << c.reply;
}

TEST(Confirm, FirstWordExactlyY) {
  struct Case {
    std::string_view reply;
    bool yes;
  };
  // Stricter and looser than isYes at once: "yes" is refused, while words after a lone "y" are
  // ignored.
  const Case cases[] = {
      {"y", true},         {"Y", true},    {"  y  extra words", true},
      {"\u3000Y\n", true}, {"yes", false}, {"n", false},
      {"", false},         {"\n", false},  {"x y", false},
      {"yY", false},
  };
  for (const Case& c : cases) EXPECT_EQ(firstWordIsY(c.reply), c.yes) << c.reply;
}

}  // namespace
}  // namespace cmd
