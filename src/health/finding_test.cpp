/*
 * Pins the exact texts the health helpers give, at the points where a unit, a digit or a line
 * changes.
 */
#include "health/finding.hpp"

#include <gtest/gtest.h>

namespace health {
namespace {

TEST(HealthText, DurationsAsPeopleReadThem) {
  struct Case {
    int64_t seconds;
    std::string_view want;
  };
  // The values sit on both sides of a change of unit, such as 3599 and 3600. 90061 is a day, an
  // hour, a minute and a second, of which the two largest units are shown.
  const Case cases[] = {
      {-5, "0s"},      {0, "0s"},       {59, "59s"},      {60, "1m"},       {3599, "59m"},
      {3600, "1h 0m"}, {7384, "2h 3m"}, {86400, "1d 0h"}, {90061, "1d 1h"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration(c.seconds), c.want) << c.seconds;
}

TEST(HealthText, ModesAsChmodTakesThem) {
  EXPECT_EQ(modeText(0600), "0600");
  EXPECT_EQ(modeText(0644), "0644");
  // The set-user-ID bit fills the first digit, which is 0 otherwise.
  EXPECT_EQ(modeText(04755), "4755");
  EXPECT_EQ(modeText(0), "0000");
}

TEST(HealthText, FirstLineOfAMessage) {
  EXPECT_EQ(firstLine("\n  Error checking seal status: refused\r\nmore\n"), "Error checking seal status: refused");
  EXPECT_EQ(firstLine(" \n\t\n"), "");
  EXPECT_EQ(firstLine("one line"), "one line");
}

TEST(HealthVerdict, NamesScriptsRead) {
  EXPECT_STREQ(verdictName(Verdict::kOk), "ok");
  EXPECT_STREQ(verdictName(Verdict::kWarn), "warn");
  EXPECT_STREQ(verdictName(Verdict::kFail), "fail");
  EXPECT_STREQ(verdictName(Verdict::kSkip), "skip");
}

}  // namespace
}  // namespace health
