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

TEST(Unbase64, InvertsBase64AndRefusesEverythingElse) {
  for (std::string_view data : {std::string_view(""), std::string_view("f"), std::string_view("fo"),
                                std::string_view("foo"), std::string_view("\xff\x00\x80\x7f", 4)}) {
    auto back = unbase64(base64(data));
    ASSERT_TRUE(back) << base64(data);
    EXPECT_EQ(*back, data);
  }
  const std::string_view bad[] = {
      "Zg",        // padding missing
      "Zg=",       // short padding
      "Zg=a",      // padding in the middle
      "Z===",      // too much padding
      "Zh==",      // bits left over in the last character
      "Zm9=",      // the same with one padding character
      "Zm9v!A==",  // outside the alphabet
      "Zm 9v",     // blank inside
      "=Zm9",      // padding first
  };
  for (auto text : bad) EXPECT_FALSE(unbase64(text)) << text;
}

TEST(Reader, ReadsInOrderAndFailsForGoodPastTheEnd) {
  Writer w;
  w.u32(7);
  w.string("abc");
  w.raw(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  Reader in(w.bytes());
  uint32_t n = 0;
  std::string_view s;
  uint64_t big = 0;
  ASSERT_TRUE(in.u32(n) && in.string(s) && in.u64(big));
  EXPECT_EQ(n, 7u);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(big, 0x0102030405060708u);
  EXPECT_TRUE(in.done());

  // A length that claims more than is there, then a read that would fit.
  Writer lying;
  lying.u32(1000);
  lying.raw("abcd");
  Reader cut(lying.bytes());
  EXPECT_FALSE(cut.string(s));
  EXPECT_FALSE(cut.u32(n));  // failed for good, even though four bytes are there
  EXPECT_FALSE(cut.done());
}

TEST(Armour, SplitsBodyIntoLinesOfWidth) {
  EXPECT_EQ(armour("X", "foobar", 4), "-----BEGIN X-----\nZm9v\nYmFy\n-----END X-----\n");
  EXPECT_EQ(armour("X", "fooba", 4), "-----BEGIN X-----\nZm9v\nYmE=\n-----END X-----\n");
}

}  // namespace
}  // namespace ssh::wire
