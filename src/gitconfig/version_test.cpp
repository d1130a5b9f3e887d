/*
 * Checks parseGitVersion and atLeast on sample lines, without running git.
 */
#include "gitconfig/version.hpp"

#include <gtest/gtest.h>

namespace gitconfig {
namespace {

TEST(GitVersion, ReadFromTheFirstLine) {
  struct Case {
    const char* out;
    int major, minor;
    bool binds;  // 2.36 or later
  };
  // 2.35 and 2.36 sit on either side of the limit; 3.0 and 1.99 show that the major number decides
  // before the minor.
  const Case cases[] = {
      {"git version 2.39.5\n", 2, 39, true},         {"git version 2.36.0", 2, 36, true},
      {"git version 2.35.8\n", 2, 35, false},        {"git version 2.39.3 (Apple Git-146)\n", 2, 39, true},
      {"git version 3.0.0.windows.1\n", 3, 0, true}, {"git version 1.99.9\n", 1, 99, false},
  };
  for (const Case& c : cases) {
    auto v = parseGitVersion(c.out);
    ASSERT_TRUE(v) << c.out;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->atLeast(2, 36), c.binds) << c.out;
  }
  // The first two fail on the prefix, the last two for want of a minor number.
  for (const char* bad : {"", "hub version 2.39", "git version two", "git version 2"})
    EXPECT_FALSE(parseGitVersion(bad)) << bad;
}

}  // namespace
}  // namespace gitconfig
