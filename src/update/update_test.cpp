#include "update/update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/fs.hpp"
#include "temp_home.hpp"

namespace {

TEST(IsNewer, AnyDifferenceAfterOneLeadingVCountsExceptDev) {
  struct Case {
    const char* current;
    const char* latest;
    bool newer;
  } cases[] = {
      {"0.0.17", "v0.0.17", false}, {"v0.0.17", "0.0.17", false}, {"0.0.17", "0.0.16", true},
      {"0.0.17", "0.0.18", true},   {"0.0.9", "0.0.10", true},    {"1.0", "1.0.0", true},
      {"0.0.17", "vv0.0.17", true}, {"dev", "0.0.18", false},     {"dev", "dev", false},
      {"vdev", "0.0.18", false},    {"0.0.17", "dev", true},      {"0.0.17", "0.0.17", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update::isNewer(c.current, c.latest), c.newer) << c.current << " -> " << c.latest;
}

TEST(ParseTagName, TakesTheTextBetweenTheKeyAndTheNextQuoteAsWritten) {
  struct Case {
    std::string body;
    bool found;
    std::string tag;
  } cases[] = {
      {R"({"url":"x","tag_name":"v0.0.18","name":"n"})", true, "v0.0.18"},
      {R"({"tag_name":"vv1"})", true, "vv1"},
      {R"({"tag_name":"a\u0041b"})", true, R"(a\u0041b)"},
      {R"({"tag_name":""})", true, ""},
      {R"({"tag_name": "v0.0.18"})", false, ""},
      {R"({"tag_name" :"v0.0.18"})", false, ""},
      {R"({"tag_name":"v0.0.18)", false, ""},
      {R"({"name":"v0.0.18"})", false, ""},
      {"", false, ""},
      {R"({"tag_name":"first","tag_name":"second"})", true, "first"},
  };
  for (const auto& c : cases) {
    std::string tag = "unset";
    EXPECT_EQ(update::parseTagName(c.body, tag), c.found) << c.body;
    if (c.found) EXPECT_EQ(tag, c.tag) << c.body;
  }
}

TEST(ParseDigestFile, AcceptsTheHexDigestAloneOrFollowedByTheFileName) {
  const std::string hex(64, 'a');
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct Case {
    std::string text;
    bool ok;
    std::string digest;
  } cases[] = {
      {hex, true, hex},
      {hex + "\n", true, hex},
      {hex + "  tarn-linux-amd64\n", true, hex},
      {hex + " *tarn-linux-amd64", true, hex},
      {"\t" + upper + "\r\n", true, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {"", false, ""},
      {"   \n", false, ""},
      {hex.substr(1), false, ""},
      {hex + "a", false, ""},
      {std::string(63, 'a') + "g", false, ""},
      {hex + " tarn-linux-amd64 extra", false, ""},
      {"<html>not found</html>", false, ""},
  };
  for (const auto& c : cases) {
    std::string digest;
    EXPECT_EQ(update::parseDigestFile(c.text, digest), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(digest, c.digest) << c.text;
  }
}

TEST(LooksLikeElfExecutable, KnowsExecutablesFromOtherFiles) {
  auto self = platform::fs::readFile("/proc/self/exe");
  ASSERT_TRUE(self) << self.error().message;
  EXPECT_TRUE(update::looksLikeElfExecutable(std::string_view(*self).substr(0, 64)));

  auto header = [](unsigned char data, unsigned char typeLo, unsigned char typeHi) {
    std::string h =
        "\x7f"
        "ELF";
    h += '\x02';
    h += static_cast<char>(data);
    h.resize(16, '\0');
    h += static_cast<char>(typeLo);
    h += static_cast<char>(typeHi);
    h.resize(64, '\0');
    return h;
  };
  struct Case {
    std::string head;
    bool executable;
    const char* what;
  } cases[] = {
      {header(1, 2, 0), true, "little-endian ET_EXEC"},
      {header(1, 3, 0), true, "little-endian ET_DYN"},
      {header(2, 0, 2), true, "big-endian ET_EXEC"},
      {header(1, 1, 0), false, "relocatable object"},
      {header(1, 4, 0), false, "core file"},
      {"#!/bin/sh\necho hi\n", false, "script"},
      {"\x7f"
       "ELF",
       false, "truncated"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::looksLikeElfExecutable(c.head), c.executable) << c.what;
}

TEST(BinaryName, NamesThePlatformFixedAtBuildTime) {
#if defined(__x86_64__) && defined(__linux__)
  EXPECT_EQ(update::binaryName(), "tarn-linux-amd64");
#elif defined(__aarch64__) && defined(__linux__)
  EXPECT_EQ(update::binaryName(), "tarn-linux-arm64");
#endif
}

class CopyFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return home_.path(name); }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  testing_support::TempHome home_;
};

TEST_F(CopyFile, CreatesTheDestinationWithTheModeLessTheUmask) {
  ASSERT_TRUE(platform::fs::writeFile(path("src"), std::string(200000, 'x') + "end", 0600));
  struct Case {
    mode_t mode;
    mode_t expected;
  } cases[] = {{0755, 0755}, {0777, 0755}, {0700, 0700}, {04755, 04755}};
  for (const auto& c : cases) {
    std::string dst = path("dst");
    ::unlink(dst.c_str());
    ASSERT_TRUE(platform::fs::copyFile(path("src"), dst, c.mode));
    EXPECT_EQ(modeOf(dst), c.expected) << std::oct << c.mode;
    EXPECT_EQ(*platform::fs::readFile(dst), *platform::fs::readFile(path("src")));
  }
}

TEST_F(CopyFile, TruncatesAnExistingDestinationAndKeepsItsMode) {
  ASSERT_TRUE(platform::fs::writeFile(path("src"), "new", 0600));
  ASSERT_TRUE(platform::fs::writeFile(path("dst"), "much longer old content", 0640));
  ASSERT_TRUE(platform::fs::copyFile(path("src"), path("dst"), 0755));
  EXPECT_EQ(*platform::fs::readFile(path("dst")), "new");
  EXPECT_EQ(modeOf(path("dst")), 0640u);
}

TEST_F(CopyFile, ReturnsTheSystemErrorUnchanged) {
  ASSERT_TRUE(platform::fs::writeFile(path("src"), "x", 0600));
  auto missing = platform::fs::copyFile(path("absent"), path("dst"), 0755);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "open " + path("absent") + ": no such file or directory");
  EXPECT_EQ(missing.error().sysErrno, ENOENT);
  EXPECT_FALSE(platform::fs::exists(path("dst")));

  auto noDir = platform::fs::copyFile(path("src"), path("no/dst"), 0755);
  ASSERT_FALSE(noDir);
  EXPECT_EQ(noDir.error().message, "open " + path("no/dst") + ": no such file or directory");
}

}  // namespace
