/*
 * Checks, through runGitConfig on files in a temporary home, where includes of binding files stand
 * after an identity is written. The first test has a binding file on disk and expects the includes
 * to move; the second has only an include that looks like one and expects the order to stay.
 */
#include "gitconfig/binding_includes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "gitconfig/global_write.hpp"
#include "gitconfig/run.hpp"
#include "platform/fs.hpp"
#include "temp_home.hpp"

namespace gitconfig {
namespace {

// An identity written where the global file has no [user] section lands
// after the includes; the includes move behind it, and in their order.
TEST(KeepBindingsLast, IdentityWrittenLaterDoesNotOverrideBindings) {
  testing_support::TempHome home;
  const std::string dir = home.path(".config/tarn/git");
  const std::string a = dir + "/binding-0000000000000001.gitconfig";
  const std::string b = dir + "/binding-0000000000000002.gitconfig";
  // One file on disk is enough to turn the moving on. The include of b moves too although b is
  // never created, since includes are matched by the text of their path.
  home.write(".config/tarn/git/binding-0000000000000001.gitconfig", "");
  // The third include points outside the bindings folder, so it has to keep its place ahead of
  // [user].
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
  // The path matches the binding prefix, but with no such file on disk the include is not even
  // looked at.
  const std::string before = "[includeIf \"gitdir:/w/\"]\n\tpath = " + home.path(".config/tarn/git/binding-x") + "\n";
  home.write(".gitconfig", before);
  ASSERT_TRUE(runGitConfig("user.email", "a@b"));
  EXPECT_EQ(home.read(".gitconfig"), before + "[user]\n\temail = a@b\n");
  // lockBindings would have created this folder, so its absence shows that the write took no
  // bindings lock.
  EXPECT_FALSE(platform::fs::exists(home.path(".config/tarn")));
}

}  // namespace
}  // namespace gitconfig
