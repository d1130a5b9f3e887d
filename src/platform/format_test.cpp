#include "platform/format.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Format, Verbs) {
  const Error cause("failed to load provider github: exit status 2");
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {sprintf("Applied profile '%s' from %s/%s", "work", "secret/tarn-cli/git", "work"),
       "Applied profile 'work' from secret/tarn-cli/git/work"},
      {sprintf("SSH Hosts: %d, Keys: %d", 3, 0), "SSH Hosts: 3, Keys: 0"},
      {sprintf("%d", -42), "-42"},
      {sprintf("%d", 4294967295ul), "4294967295"},
      {sprintf("Failed to save to Vault: %v", cause), "Failed to save to Vault: failed to load provider github: exit status 2"},
      {sprintf("%v|%v", "text", 7), "text|7"},
      {sprintf("%x", 255), "ff"},
      {sprintf("%x", 0), "0"},
      {sprintf("%x", -255), "-ff"},
      {sprintf("%x", std::string("hi\xff")), "6869ff"},
      {sprintf("%q", "a b"), "\"a b\""},
      {sprintf("%#q", "a b"), "`a b`"},
      {sprintf("%#q", "a`b"), "\"a`b\""},
      {sprintf("unknown command %q for %q%s", "foo", "tarn", ""), "unknown command \"foo\" for \"tarn\""},
      {sprintf("100%% done"), "100% done"},
      {sprintf("%%d stays %d", 1), "%d stays 1"},
      {sprintf("no verbs at all"), "no verbs at all"},
      {sprintf(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, WidthCountsCharactersAndNeverCuts) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {sprintf("  %-20s -> %s", "work", "octo"), "  work                 -> octo"},
      {sprintf("[%-20s]", "한국어"), "[한국어                 ]"},
      {sprintf("[%-20s]", "é"), "[é                   ]"},
      {sprintf("[%-3s]", "longer-than-width"), "[longer-than-width]"},
      {sprintf("[%5s]", "ab"), "[   ab]"},
      {sprintf("[%5d]", 42), "[   42]"},
      {sprintf("[%-5d]", 42), "[42   ]"},
      {sprintf("[%-4s]", ""), "[    ]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// A translated text with a wrong placeholder must print something sensible,
// never read past the arguments.
TEST(Format, MissingAndSurplusArguments) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {sprintf("%s and %s", "one"), "one and %!s(MISSING)"},
      {sprintf("%d%%", 5), "5%"},
      {sprintf("count: %d"), "count: %!d(MISSING)"},
      {sprintf("%s", "a", "b"), "a"},
      {sprintf("ends with %"), "ends with %!(NOVERB)"},
      {sprintf("ends with %-2"), "ends with %!(NOVERB)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, QuoteEscapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir", "\"C:\\\\dir\""},
      {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"\a\b\f\v", "\"\\a\\b\\f\\v\""},
      {"x\x01y", "\"x\\x01y\""},
      {std::string("nul\0!", 5), "\"nul\\x00!\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\xc3", "\"\\xc3\""},                // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},      // overlong encoding of '/'
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // surrogate half
      {"café", "\"café\""},
      {"한글", "\"한글\""},
      {"no\u00a0break", "\"no\\u00a0break\""},
      {"\u200b", "\"\\u200b\""},
      {"\u2028", "\"\\u2028\""},
      {"'single'", "\"'single'\""},
      {"`tick`", "\"`tick`\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(Format, BackquoteFallsBackToQuotes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"foo", "`foo`"},
      {"", "``"},
      {"a b\tc", "`a b\tc`"},
      {"한글 é", "`한글 é`"},
      {"say \"hi\" \\", "`say \"hi\" \\`"},
      {"back`tick", "\"back`tick\""},
      {"line\nbreak", "\"line\\nbreak\""},
      {"del\x7f", "\"del\\x7f\""},
      {"bad\xff", "\"bad\\xff\""},
      {"\ufeffbom", "\"\\ufeffbom\""},
  };
  for (const Case& c : cases) EXPECT_EQ(backquote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace platform
