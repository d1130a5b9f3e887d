/*
 * Checks the string functions behind a binding against tables of exact results, then reads
 * includes back from a global configuration file written to a temporary home. The working
 * directory and home are passed in as plain strings, so the expected paths need not exist on disk.
 * Error messages are compared in full, and rewording one in the code fails a test here.
 */
#include "git/bind.hpp"

#include <gtest/gtest.h>

#include "temp_home.hpp"

#include <regex>
#include <set>
#include <string>

namespace git {
namespace {

// The working directory and home differ, so a path resolved from the wrong one shows.
// "../other//x/." is first joined to /home/u/src and then cleaned: ".." drops "src", and the
// double slash and final "." go, which leaves /home/u/other/x.
TEST(BindingDirectory, MadeAbsoluteAndClean) {
  struct Case {
    std::string arg, want;
  };
  const Case cases[] = {
      {"work", "/home/u/src/work"},
      {"./work/", "/home/u/src/work"},
      {"../other//x/.", "/home/u/other/x"},
      {"/abs/dir/", "/abs/dir"},
      {"/", "/"},
      {"~", "/home/u"},
      {"~/code/../repos", "/home/u/repos"},
      {"~user/x", "/home/u/src/~user/x"},  // only "~" and "~/" stand for the home directory
      {"a[1]*?\\b", "/home/u/src/a[1]*?\\b"},
  };
  for (const Case& c : cases) {
    auto got = bindingDirectory(c.arg, "/home/u/src", "/home/u");
    ASSERT_TRUE(got) << c.arg << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.arg;
  }
}

// The message quotes the argument as it was typed, with control characters escaped, even when the
// offending character came from the working directory ("rel"). 0x7f counts as a control character
// too.
TEST(BindingDirectory, Refusals) {
  struct Case {
    std::string arg, cwd, home, error;
  };
  const Case cases[] = {
      {"", "/w", "/h", "invalid directory \"\": must not be empty"},
      {"a\nb", "/w", "/h", "invalid directory \"a\\nb\": must not contain a control character"},
      {"tab\there", "/w", "/h", "invalid directory \"tab\\there\": must not contain a control character"},
      {"x\x7f", "/w", "/h", "invalid directory \"x\\x7f\": must not contain a control character"},
      // The working directory or home is part of the result and checked too.
      {"rel", "/odd\rcwd", "/h", "invalid directory \"rel\": must not contain a control character"},
      {"~/x", "/w", "", "$HOME is not defined"},
  };
  for (const Case& c : cases) {
    auto got = bindingDirectory(c.arg, c.cwd, c.home);
    ASSERT_FALSE(got) << c.arg;
    EXPECT_EQ(got.error().message, c.error);
  }
}

// The root already ends in '/' and gets no second one. Quotes and spaces pass through unchanged,
// since they mean nothing to wildcard matching.
TEST(GitdirPattern, EscapesWildcardCharactersAndEndsWithSlash) {
  struct Case {
    std::string dir, want;
  };
  const Case cases[] = {
      {"/home/u/work", "/home/u/work/"},
      {"/", "/"},
      {"/a[1]", "/a\\[1]/"},  // ']' alone means nothing to git once '[' is escaped
      {"/b*c/q?x", "/b\\*c/q\\?x/"},
      {"/back\\slash", "/back\\\\slash/"},
      {"/it's \"q\" a.b", "/it's \"q\" a.b/"},
  };
  for (const Case& c : cases) EXPECT_EQ(gitdirPattern(c.dir), c.want) << c.dir;
}

// The names differ by one added or dropped character or by case alone, so the hash has to cover
// the exact bytes. A collision would shrink the set below five.
TEST(BindingFileName, DeterministicPerDirectory) {
  const std::regex shape("binding-[0-9a-f]{16}\\.gitconfig");
  std::set<std::string> names;
  for (const char* dir : {"/home/u/work", "/home/u/work2", "/home/u/wor", "/", "/home/u/Work"}) {
    std::string name = bindingFileName(dir);
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_EQ(name, bindingFileName(dir));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 5u);
}

// The includes git reads from the global file, with their paths as git opens
// them: only those naming a binding file, wherever that file is.
TEST(BindingIncludes, ReadAsGitOpensThem) {
  testing_support::TempHome home;
  const std::string h = home.root();
  // Of the seven sections four come back, in file order. Dropped are work.gitconfig (not a binding
  // file's name), binding-123 (too few digits) and the plain [include], which has no condition.
  // The file holds x\\*y, which git's quoting turns into x\*y and the pattern's unescaping into
  // x*y.
  home.write(
      ".gitconfig",
      "[user]\n\tname = Me\n"
      "[includeIf \"gitdir:~/src/a/\"]\n\tpath = ~/.config/tarn/git/binding-0123456789abcdef.gitconfig\n"
      "[includeIf \"gitdir:/w/x\\\\*y/\"]\n\tpath = /home/other/.config/tarn/git/binding-fedcba9876543210.gitconfig\n"
      "[includeIf \"gitdir/i:/w/c/\"]\n\tpath = .config/tarn/git/binding-00000000000000aa.gitconfig\n"
      "[includeIf \"onbranch:main\"]\n\tpath = /x/tarn/git/binding-00000000000000bb.gitconfig\n"
      "[includeIf \"gitdir:/w/d/\"]\n\tpath = ~/work.gitconfig\n"
      "[includeIf \"gitdir:/w/e/\"]\n\tpath = /x/tarn/git/binding-123.gitconfig\n"
      "[include]\n\tpath = ~/.config/tarn/git/binding-00000000000000cc.gitconfig\n");
  auto found = bindingIncludes();
  ASSERT_TRUE(found) << found.error().message;
  struct Want {
    std::string condition, dir, file;
  } want[] = {
      {"gitdir:~/src/a/", h + "/src/a", h + "/.config/tarn/git/binding-0123456789abcdef.gitconfig"},
      {"gitdir:/w/x\\*y/", "/w/x*y", "/home/other/.config/tarn/git/binding-fedcba9876543210.gitconfig"},
      {"gitdir/i:/w/c/", "/w/c", h + "/.config/tarn/git/binding-00000000000000aa.gitconfig"},
      {"onbranch:main", "", "/x/tarn/git/binding-00000000000000bb.gitconfig"},
  };
  // Must stop the test on a mismatch, because the loop indexes found by want's length.
  ASSERT_EQ(found->size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].condition);
    EXPECT_EQ((*found)[i].condition, want[i].condition);
    EXPECT_EQ((*found)[i].dir, want[i].dir);
    EXPECT_EQ((*found)[i].file, want[i].file);
  }
}

}  // namespace
}  // namespace git
