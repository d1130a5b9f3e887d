/*
 * Checks the marked Include block by exact bytes: adding it, adding it again, replacing its path
 * and removing it. The first test takes each content through the whole round trip, so every step
 * works on the result of the one before. The others cover a block that is not at the top and one
 * whose end marker is absent.
 */
#include "sshconfig/include_block.hpp"

#include <gtest/gtest.h>

namespace sshconfig {
namespace {

// Whatever the file holds, the Include goes first in its line ending, adding
// it again changes nothing, and taking it out gives back every byte.
TEST(SSHConfigIncludeBlock, FirstIdempotentAndRemovedByteForByte) {
  const std::string block = includeBlock("~/.tarn/ssh_config");
  struct Case {
    std::string content;
    std::string ending;
  } cases[] = {
      {"", "\n"},
      {"Host a\n  User b\n", "\n"},
      {"Host a\n  Port 22", "\n"},
      {"Host a\r\n  User b\r\n", "\r\n"},
      {"\n\n# top comment\nInclude other\n", "\n"},
      {"Match all\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto added = withIncludeBlock(c.content, "~/.tarn/ssh_config");
    ASSERT_TRUE(added) << added.error().message;
    std::string first = block;
    // Advancing by the length of the new ending steps over the "\n" just written. With "\r\n", a
    // match at 10 leaves the "\n" at 11 and the search resumes at 12; resuming at 11 would find it
    // again without end.
    for (size_t at = 0; (at = first.find('\n', at)) != std::string::npos; at += c.ending.size())
      first.replace(at, 1, c.ending);
    EXPECT_EQ(*added, first + c.content);
    EXPECT_TRUE(hasIncludeBlock(*added));
    EXPECT_FALSE(hasIncludeBlock(c.content));

    auto again = withIncludeBlock(*added, "~/.tarn/ssh_config");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *added);

    auto removed = withoutIncludeBlock(*added);
    ASSERT_TRUE(removed);
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(**removed, c.content);
    // Without a block the result is an empty optional, not the unchanged text, so a caller can
    // tell that there is nothing to write.
    auto nothing = withoutIncludeBlock(c.content);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
  }
}

TEST(SSHConfigIncludeBlock, ANewPathReplacesTheBlockWhereItStands) {
  const std::string content = "Host a\n" + includeBlock("/old/ssh_config") + "Host b\n";
  auto edited = withIncludeBlock(content, "\"/new path/ssh_config\"");
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, "Host a\n" + includeBlock("\"/new path/ssh_config\"") + "Host b\n");
}

TEST(SSHConfigIncludeBlock, ABeginMarkerWithoutItsEndIsLeftAlone) {
  // The begin marker is followed by ordinary lines to the end, so there is no telling where the
  // block stops.
  const std::string content = std::string(kIncludeBegin) + "\nInclude ~/.tarn/ssh_config\nHost a\n";
  EXPECT_FALSE(withIncludeBlock(content, "~/.tarn/ssh_config"));
  EXPECT_FALSE(withoutIncludeBlock(content));
  EXPECT_FALSE(hasIncludeBlock(content));
}

}  // namespace
}  // namespace sshconfig
