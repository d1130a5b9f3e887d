#include "git/bind.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "git/git_config.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "scoped_env.hpp"
#include "temp_home.hpp"

namespace git {
namespace {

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

// What the shell git hands core.sshCommand to makes of the quoted text.
TEST(ShellQuote, RealShellReadsBackTheTextUnchanged) {
  for (const std::string text : {"plain", "a b", "it's", "'", "''", "$HOME `id` $(id)", "back\\slash", "\"dq\"",
                                 "semi;colon|pipe&amp", "*?[x]", ""}) {
    auto run = platform::run({.program = "sh",
                              .args = {"-c", "printf '%s' " + shellQuote(text)},
                              .out = platform::StreamMode::kCollect,
                              .err = platform::StreamMode::kCollect});
    ASSERT_TRUE(run.ok()) << text << ": " << run.err;
    EXPECT_EQ(run.out, text);
  }
}

// globalConfigPath names the file that git itself writes with --global.
TEST(GlobalConfigPath, TheFileGitWrites) {
  struct Case {
    const char* name;
    bool userFile, xdgFile, xdgHomeSet, givenFile;
    std::string wantRel;
  };
  const Case cases[] = {
      {"neither file", false, false, false, false, ".gitconfig"},
      {"only the XDG file", false, true, false, false, ".config/git/config"},
      {"both files", true, true, false, false, ".gitconfig"},
      {"only ~/.gitconfig", true, false, false, false, ".gitconfig"},
      {"XDG_CONFIG_HOME", false, true, true, false, "xdg/git/config"},
      {"GIT_CONFIG_GLOBAL", true, true, false, true, "given.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempHome home;
    if (c.userFile) home.write(".gitconfig", "");
    if (c.xdgFile) home.write(c.xdgHomeSet ? "xdg/git/config" : ".config/git/config", "");
    testing_support::ScopedEnv env;
    env.assign("XDG_CONFIG_HOME", c.xdgHomeSet ? std::optional(home.path("xdg")) : std::nullopt);
    env.assign("GIT_CONFIG_GLOBAL", c.givenFile ? std::optional(home.path("given.cfg")) : std::nullopt);
    const std::string chosen = globalConfigPath();
    auto run = gitConfigRun({"--global", "probe.key", "v"});
    env.restore();
    ASSERT_TRUE(run.ok()) << run.err;
    EXPECT_EQ(chosen, home.path(c.wantRel));
    EXPECT_EQ(home.read(c.wantRel), "[probe]\n\tkey = v\n");
  }
}

// An identity written where the global file has no [user] section lands
// after the includes; the includes move behind it, and in their order.
TEST(KeepBindingsLast, IdentityWrittenLaterDoesNotOverrideBindings) {
  testing_support::TempHome home;
  const std::string dir = home.path(".config/tarn/git");
  const std::string a = dir + "/binding-0000000000000001.gitconfig";
  const std::string b = dir + "/binding-0000000000000002.gitconfig";
  home.write(".config/tarn/git/binding-0000000000000001.gitconfig", "");
  home.write(".gitconfig", "[alias]\n\tst = status\n[includeIf \"gitdir:/w/\"]\n\tpath = " + a +
                               "\n[includeIf \"gitdir:/v/\"]\n\tpath = " + b +
                               "\n[includeIf \"gitdir:/mine/\"]\n\tpath = /elsewhere.inc\n");
  ASSERT_TRUE(runGitConfig("user.name", "Later"));
  EXPECT_EQ(home.read(".gitconfig"),
            "[alias]\n\tst = status\n[includeIf \"gitdir:/mine/\"]\n\tpath = /elsewhere.inc\n"
            "[user]\n\tname = Later\n[includeIf \"gitdir:/w/\"]\n\tpath = " +
                a + "\n[includeIf \"gitdir:/v/\"]\n\tpath = " + b + "\n");
  // Once they are last, writing again changes nothing but the value.
  ASSERT_TRUE(runGitConfig("user.name", "Again"));
  EXPECT_EQ(home.read(".gitconfig"),
            "[alias]\n\tst = status\n[includeIf \"gitdir:/mine/\"]\n\tpath = /elsewhere.inc\n"
            "[user]\n\tname = Again\n[includeIf \"gitdir:/w/\"]\n\tpath = " +
                a + "\n[includeIf \"gitdir:/v/\"]\n\tpath = " + b + "\n");
}

TEST(KeepBindingsLast, NothingMovesWithoutBindingFiles) {
  testing_support::TempHome home;
  const std::string before = "[includeIf \"gitdir:/w/\"]\n\tpath = " + home.path(".config/tarn/git/binding-x") + "\n";
  home.write(".gitconfig", before);
  ASSERT_TRUE(runGitConfig("user.email", "a@b"));
  EXPECT_EQ(home.read(".gitconfig"), before + "[user]\n\temail = a@b\n");
  EXPECT_FALSE(platform::fs::exists(home.path(".config/tarn")));
}

}  // namespace
}  // namespace git
