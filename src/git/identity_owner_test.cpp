#include "git/identity_owner.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "temp_home.hpp"

namespace git {
namespace {

// The record of whose identity is global: what was recorded reads back, and
// a file that is not two valid names is refused, naming the file.
TEST(IdentityOwner, RecordedOrRefused) {
  testing_support::TempHome home;
  const std::string path = platform::local::identityRecordPath(home.root());
  auto none = identityOwner();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);

  ASSERT_TRUE(gitconfig::recordIdentityOwner({.profile = "work", .provider = "github"}));
  auto recorded = identityOwner();
  ASSERT_TRUE(recorded && *recorded);
  EXPECT_EQ((*recorded)->profile, "work");
  EXPECT_EQ((*recorded)->provider, "github");

  const std::string refusal = "invalid identity record " + path + ": expected a profile and a provider name";
  for (const char* text : {"work\n", "work\ngithub\nextra\n", "", "../x\ngithub\n", "work\ngit hub\n"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(platform::fs::replaceFile(path, text, 0600));
    auto read = identityOwner();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, refusal);
  }

  ASSERT_TRUE(gitconfig::forgetIdentityOwner());
  auto forgotten = identityOwner();
  ASSERT_TRUE(forgotten);
  EXPECT_FALSE(*forgotten);
}

}  // namespace
}  // namespace git
