#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/process.hpp"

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

TEST(Text, WithoutControlsShowsEachControlByteAsAQuestionMark) {
  EXPECT_EQ(withoutControls(""), "");
  EXPECT_EQ(withoutControls("plain \xed\x95\x9c ~"), "plain \xed\x95\x9c ~");  // UTF-8 and blanks kept
  EXPECT_EQ(withoutControls("\x1b[31mred\x1b[0m"), "?[31mred?[0m");            // no escape reaches the terminal
  EXPECT_EQ(withoutControls(std::string_view("a\0b\r\n\t\x7f", 8)), "a?b?????");
  // C1 controls in UTF-8 (U+009B is CSI) are one '?' each; the letters beside them stay.
  EXPECT_EQ(withoutControls("\xc2\x9b"
                            "31m \xc2\x80\xc2\x9f \xc2\xa0\xc2\xa9"),
            "?31m ?? \xc2\xa0\xc2\xa9");
  EXPECT_EQ(withoutControls("end\xc2"), "end\xc2");  // a cut sequence is left as it is
}

TEST(Text, CaretNotationKeepsLinesAndShowsEveryOtherControl) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Host a\n\tUser b\r\n\xed\x95\x9c \xc2\xa0\n", "Host a\n\tUser b\r\n\xed\x95\x9c \xc2\xa0\n"},
      {"# x\x1b[2K\x1b[1A\n", "# x^[[2K^[[1A\n"},
      {"a\rb", "a^Mb"},  // a carriage return that would write over the line
      {"end\r", "end^M"},
      {std::string_view("\0\x01\x1f\x7f", 4), "^@^A^_^?"},
      {"\xc2\x9b"
       "2K \xc2\x80\xc2\x9f",
       "\\u009b2K \\u0080\\u009f"},
      {"end\xc2", "end\xc2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(caretNotation(in), want) << testing::PrintToString(std::string(in));
}

TEST(Text, FirstControlFindsTheEarliestControlByte) {
  struct Case {
    std::string_view text;
    std::optional<unsigned char> want;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"plain text ~ with blanks", std::nullopt},
      {"\xed\x95\x9c \x80\xa0", std::nullopt},  // bytes above DEL are not control characters
      {"a\tb\nc", '\t'},
      {"ab\r\n", '\r'},
      {std::string_view("x\0y", 3), '\0'},
      {"del\x7f", 0x7f},
      {"\x1f", 0x1f},
  };
  for (const auto& c : cases) EXPECT_EQ(firstControl(c.text), c.want) << testing::PrintToString(std::string(c.text));
  EXPECT_FALSE(isControl(' '));
  EXPECT_FALSE(isControl(0x7e));
  EXPECT_FALSE(isControl(0x80));
}

TEST(Text, ParseDecimalTakesDigitsUpToTheLimit) {
  struct Case {
    std::string_view text;
    uint64_t max;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {"0", 10, 0},
      {"007", 10, 7},
      {"10", 10, 10},
      {"11", 10, std::nullopt},
      {"100", 10, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},  // one past: no wrap-around
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
      {"", 10, std::nullopt},
      {"+1", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {" 1", 10, std::nullopt},
      {"1 ", 10, std::nullopt},
      {"1a", 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text, c.max), c.want) << c.text << " max " << c.max;
}

TEST(Text, AppendHexWritesFixedWidth) {
  std::string out;
  appendHex(out, 0x7, 2);
  appendHex(out, 0xBEEF, 4);
  appendHex(out, 0x1F511, 8);
  EXPECT_EQ(out, "07beef0001f511");
}

// What the shell git hands core.sshCommand to makes of the quoted text.
TEST(ShellQuote, RealShellReadsBackTheTextUnchanged) {
  for (const std::string text : {"plain", "a b", "it's", "'", "''", "$HOME `id` $(id)", "back\\slash", "\"dq\"",
                                 "semi;colon|pipe&amp", "*?[x]", ""}) {
    auto run = platform::run({.program = "sh",
                              .args = {"-c", "printf '%s' " + shellQuote(text)},
                              .out = platform::StreamMode::kCollect,
                              .err = platform::StreamMode::kCollect});
    ASSERT_TRUE(run.ok()) << text << ": " << run.err;
    EXPECT_EQ(run.out, text);
  }
}

}  // namespace
}  // namespace platform
