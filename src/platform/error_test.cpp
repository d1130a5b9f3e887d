/*
 * Checks how errors are worded and what survives wrapping. Most cases build an error with
 * pathError, wrap it once or more, and then test the message, errno or kind of the result. The
 * expected reasons are the system's English texts with the first letter lowered.
 */
#include "platform/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(Error, WrapPrefixesAndKeepsRootErrno) {
  Error root = pathError("open", "/home/u/.ssh/config", EACCES);
  EXPECT_EQ(root.message, "open /home/u/.ssh/config: permission denied");
  // Each wrap puts its context in front, so the outermost one is read first and the system's
  // reason comes last.
  Error once = root.wrap("failed to write SSH config");
  Error twice = once.wrap("failed to apply profile");
  EXPECT_EQ(twice.message,
            "failed to apply profile: failed to write SSH config: open /home/u/.ssh/config: permission denied");
  EXPECT_EQ(twice.sysErrno, EACCES);
  EXPECT_EQ(root.message, "open /home/u/.ssh/config: permission denied") << "wrap must not change the original";
}

TEST(Error, IsPermissionThroughWraps) {
  struct Case {
    Error err;
    bool want;
  };
  // Both permission errnos are covered under two wraps, next to errors with another errno or none.
  const Case cases[] = {
      {pathError("open", "/x", EACCES).wrap("a").wrap("b"), true},
      {pathError("rename", "/x", EPERM).wrap("a").wrap("b"), true},
      {pathError("open", "/x", ENOENT).wrap("a").wrap("b"), false},
      {Error("exit status 1").wrap("vault kv put failed"), false},
      // The words alone do not make a permission failure; only the errno does.
      {Error("permission denied"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.isPermission(), c.want) << c.err.message;
}

TEST(Error, PathErrorTexts) {
  struct Case {
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {pathError("open", "/x", ENOENT), "open /x: no such file or directory"},
      {pathError("mkdir", "/a/b", ENOTDIR), "mkdir /a/b: not a directory"},
      {pathError("open", "/d", EISDIR), "open /d: is a directory"},
      {pathError("write", "/f", ENOSPC), "write /f: no space left on device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.err.message, c.want);
    // The errno must be stored as well as turned into text, since isPermission looks at nothing
    // else.
    EXPECT_NE(c.err.sysErrno, 0);
  }
}

TEST(Error, FailCarriesTheError) {
  // Goes through the fail overload that takes an Error, which keeps errno; the string overload
  // used below leaves it 0.
  Status s = fail(pathError("open", "/x", EACCES));
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().isPermission());
  Result<int> r = fail("plain failure");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "plain failure");
  EXPECT_EQ(r.error().sysErrno, 0);
}

}  // namespace
}  // namespace platform

namespace {

TEST(ErrorKindTest, NotFoundSurvivesWrappingAndFailureStaysFailure) {
  // This constructor sets the kind without an errno, so the check shows that wrapping carries the
  // kind by itself.
  platform::Error absent("No value found at secret/data/a", platform::ErrorKind::kNotFound);
  EXPECT_TRUE(absent.wrap("vault kv get failed").wrap("failed to load provider github").isNotFound());
  // The 0 selects the errno constructor, because an int does not convert to a scoped enum; the
  // kind therefore stays kFailure.
  platform::Error sealed("Error reading secret/data/a: Code: 503", 0);
  EXPECT_FALSE(sealed.wrap("vault kv get failed").isNotFound());
}

// A missing file is "absent" where the system says so, and only there.
TEST(ErrorKindTest, PathErrorIsNotFoundForAMissingFileOnly) {
  EXPECT_TRUE(platform::pathError("open", "/x", ENOENT).isNotFound());
  EXPECT_TRUE(platform::pathError("open", "/x", ENOENT).wrap("failed to read").isNotFound());
  // ENOTDIR also concerns a path that cannot be reached, yet it must not count as absent. The 0
  // covers a call without any errno.
  for (int err : {EACCES, ENOTDIR, EISDIR, EIO, 0})
    EXPECT_FALSE(platform::pathError("open", "/x", err).isNotFound()) << err;
}

}  // namespace
