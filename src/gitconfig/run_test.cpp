/*
 * Checks globalConfigPath against git itself: each case lays out files in a temporary home, asks
 * for the path, then lets a real git config --global write a key and looks for it in the expected
 * file.
 */
#include "gitconfig/run.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scoped_env.hpp"
#include "temp_home.hpp"

namespace gitconfig {
namespace {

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
    // The path is worked out and git is run under the same variables, so both come before restore.
    const std::string chosen = globalConfigPath();
    auto run = gitConfigRun({"--global", "probe.key", "v"});
    env.restore();
    ASSERT_TRUE(run.ok()) << run.err;
    EXPECT_EQ(chosen, home.path(c.wantRel));
    // The key found here shows that git chose this file too. The bytes match exactly because the
    // file was empty or absent before.
    EXPECT_EQ(home.read(c.wantRel), "[probe]\n\tkey = v\n");
  }
}

}  // namespace
}  // namespace gitconfig
