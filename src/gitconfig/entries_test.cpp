/*
 * Covers the parser with literal strings, then listing, adding and removing includes on files in a
 * temporary home. The include test is one sequence: each step relies on the file as the step
 * before left it.
 */
#include "gitconfig/entries.hpp"

#include <gtest/gtest.h>

#include <string>

#include "temp_home.hpp"

namespace gitconfig {
namespace {

using namespace std::string_literals;

TEST(ParseList, EntriesAsGitListsThem) {
  struct Case {
    const char* name;
    std::string out;
    Entries want;
  };
  // The s suffix keeps the embedded NULs; a plain literal turned into a std::string would end at
  // the first one.
  const Case cases[] = {
      {"nothing", "", {}},
      {"key and value", "user.name\nAnn Lee\0"s, {{"user.name", "Ann Lee"}}},
      {"a key without value", "core.bare\0a.b\nc\0"s, {{"core.bare", ""}, {"a.b", "c"}}},
      {"a value over lines", "x.y\none\ntwo\0"s, {{"x.y", "one\ntwo"}}},
      {"an empty value", "x.y\n\0"s, {{"x.y", ""}}},
      {"no final NUL", "x.y\nz", {{"x.y", "z"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseList(c.out), c.want) << c.name;
}

// What git itself lists of a file, and the includes put in and taken out
// again, leaving the rest of the file as it was.
TEST(Includes, AddedAndRemovedThroughGit) {
  testing_support::TempHome home;
  const std::string file = home.write("scratch.gitconfig", "[user]\n\tname = Ann\n");
  const Where where = {"--file", file};
  ASSERT_TRUE(addInclude("gitdir:/w/", "/inc/a", where));
  ASSERT_TRUE(addInclude("gitdir:/w/", "/inc/a", where));  // once only
  auto entries = fileEntries(where);
  ASSERT_TRUE(entries) << entries.error().message;
  // Two additions leave one entry, and the key comes back as "includeif" although it was written
  // "includeIf". Code that searches listed keys has to use the lower-case form.
  EXPECT_EQ(*entries, (Entries{{"user.name", "Ann"}, {"includeif.gitdir:/w/.path", "/inc/a"}}));

  auto removed = removeInclude("gitdir:/w/", "/inc/a", where);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_TRUE(*removed);
  // Comparing the whole text shows that the section heading went along with its only include.
  EXPECT_EQ(home.read("scratch.gitconfig"), "[user]\n\tname = Ann\n");
  // An include that is already gone is a successful result holding false, so the result and its
  // value are checked separately.
  auto again = removeInclude("gitdir:/w/", "/inc/a", where);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(*again);
}

TEST(Includes, NoEntriesForAMissingFile) {
  testing_support::TempHome home;
  auto entries = fileEntries({"--file", home.path("absent.gitconfig")});
  ASSERT_TRUE(entries) << entries.error().message;
  EXPECT_TRUE(entries->empty());
  // Nothing has written a global file in this home, so the --global branch, which finds its path
  // through globalConfigPath, has to come back empty as well.
  auto global = globalEntries();
  ASSERT_TRUE(global) << global.error().message;
  EXPECT_TRUE(global->empty());
}

}  // namespace
}  // namespace gitconfig
