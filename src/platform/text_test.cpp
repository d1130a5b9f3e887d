#include "platform/text.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Text, TrimSpaceAndFields) {
  EXPECT_EQ(trimSpace("  \tyes \r\n"), "yes");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(fields("  a  b\tc\n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(fields(" \t ").empty());
}

TEST(Text, SplitKeepsEmptyParts) {
  EXPECT_EQ(split("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(split("", ','), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace platform
