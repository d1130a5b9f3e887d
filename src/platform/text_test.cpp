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

// The one UTF-8 decoder behind display widths, quoting and the YAML writer:
// well-formed sequences only.
TEST(Text, DecodeUTF8) {
  struct Case {
    std::string_view bytes;
    std::optional<std::pair<uint32_t, size_t>> want;
  };
  const Case cases[] = {
      {"a", std::pair<uint32_t, size_t>{'a', 1}},
      {"\xc3\xa9", std::pair<uint32_t, size_t>{0xE9, 2}},
      {"\xed\x95\x9c", std::pair<uint32_t, size_t>{0xD55C, 3}},
      {"\xf0\x9f\x94\x91", std::pair<uint32_t, size_t>{0x1F511, 4}},
      {"\xc0\xaf", std::nullopt},          // overlong '/'
      {"\xe0\x80\xaf", std::nullopt},      // overlong, three bytes
      {"\xed\xa0\x80", std::nullopt},      // surrogate U+D800
      {"\xf4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xe2\x82", std::nullopt},          // cut short
      {"\xc3(", std::nullopt},             // not a continuation byte
      {"\x80", std::nullopt},              // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(decodeUTF8(c.bytes, 0), c.want) << testing::PrintToString(std::string(c.bytes));
  EXPECT_TRUE(isUTF8("plain \xed\x95\x9c\xea\xb8\x80"));
  EXPECT_FALSE(isUTF8("ok \xff"));
}

TEST(Text, AppendHexWritesFixedWidth) {
  std::string out;
  appendHex(out, 0x7, 2);
  appendHex(out, 0xBEEF, 4);
  appendHex(out, 0x1F511, 8);
  EXPECT_EQ(out, "07beef0001f511");
}

}  // namespace
}  // namespace platform
