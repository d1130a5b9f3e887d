#include "ssh/wire.hpp"

#include <gtest/gtest.h>

namespace ssh::wire {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct Case {
    std::string_view data;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Bytes above 0x7f and zero bytes: the top bits must not be lost to sign extension.
      {std::string_view("\xff\xfe\x00\x80", 4), "//4AgA=="},
      {std::string_view("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64(c.data), c.want) << c.want;
}

TEST(Armour, SplitsBodyIntoLinesOfWidth) {
  EXPECT_EQ(armour("X", "foobar", 4), "-----BEGIN X-----\nZm9v\nYmFy\n-----END X-----\n");
  EXPECT_EQ(armour("X", "fooba", 4), "-----BEGIN X-----\nZm9v\nYmE=\n-----END X-----\n");
}

}  // namespace
}  // namespace ssh::wire
