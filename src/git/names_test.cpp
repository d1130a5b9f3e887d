/*
 * Runs one table of names through both validators, which must agree on each name and differ only
 * in the wording of their errors.
 */
#include "git/names.hpp"

#include <gtest/gtest.h>

namespace git {
namespace {

TEST(ValidateNames, RefusesNamesThatEscapeTheirFolder) {
  struct Case {
    std::string name;
    bool ok;
    // The name as %q prints it in the error, escapes included: a tab shows as \t and byte 7f as
    // \x7f. It stays empty for accepted names, which have no error to compare.
    std::string quoted;
  } cases[] = {
      {"work", true, ""},
      {"my-profile_2.x", true, ""},
      {"회사", true, ""},
      {"2024", true, ""},
      {"_x", true, ""},
      {"my profile", false, "\"my profile\""},
      {"-x", false, "\"-x\""},
      {".hidden", false, "\".hidden\""},
      {"a#b", false, "\"a#b\""},
      {"a%b", false, "\"a%b\""},
      {"a$b", false, "\"a$b\""},
      {"a\"b", false, "\"a\\\"b\""},
      {"a*", false, "\"a*\""},
      {"", false, "\"\""},
      {".", false, "\".\""},
      {"..", false, "\"..\""},
      {"a/b", false, "\"a/b\""},
      {"../x", false, "\"../x\""},
      {"tab\there", false, "\"tab\\there\""},
      {"nl\n", false, "\"nl\\n\""},
      {std::string("del\x7f"), false, "\"del\\x7f\""},
  };
  for (const auto& c : cases) {
    auto profile = validateProfileName(c.name);
    auto provider = validateProviderName(c.name);
    EXPECT_EQ(bool(profile), c.ok) << c.name;
    EXPECT_EQ(bool(provider), c.ok) << c.name;
    // The error is read only for names expected to be refused, since an accepted one carries none.
    if (!c.ok) {
      EXPECT_EQ(profile.error().message, "invalid profile name " + c.quoted);
      EXPECT_EQ(provider.error().message, "invalid provider name " + c.quoted);
    }
  }
}

}  // namespace
}  // namespace git
