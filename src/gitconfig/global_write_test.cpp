#include "gitconfig/global_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "gitconfig/run.hpp"
#include "platform/fs.hpp"
#include "temp_home.hpp"

namespace gitconfig {
namespace {

namespace fs = platform::fs;

class GlobalWrite : public ::testing::Test {
 protected:
  static std::string read(const std::string& path) {
    auto r = fs::readFile(path);
    EXPECT_TRUE(r) << path;
    return r ? *r : "";
  }

  testing_support::TempHome home;
  const std::string dir = home.root();
};

TEST_F(GlobalWrite, GitIdentityWaitsBrieflyForGitsOwnLock) {
  const std::string gitLock = dir + "/.gitconfig.lock";
  ASSERT_TRUE(fs::replaceFile(gitLock, "", 0600));
  // Another git lets its lock go while our write waits for it: the write
  // takes the lock then instead of failing. The lock goes once the writing
  // thread is seen pausing between its tries.
  const std::string wchan = "/proc/self/task/" + std::to_string(::gettid()) + "/wchan";
  std::thread release([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read(wchan).find("nanosleep") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    std::filesystem::remove(gitLock);
  });
  auto set = runGitConfig("user.name", "Ann Lee");
  release.join();
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ(configGet("user.name").value_or(""), "Ann Lee");
  EXPECT_FALSE(fs::exists(gitLock));  // ours went with the write

  // A lock that stays is a failure, reported, not waited on forever.
  ASSERT_TRUE(fs::replaceFile(gitLock, "", 0600));
  auto stuck = runGitConfig("user.name", "Other");
  EXPECT_FALSE(stuck);
  std::filesystem::remove(gitLock);
  EXPECT_EQ(configGet("user.name").value_or(""), "Ann Lee");
}

TEST_F(GlobalWrite, AKeySetMoreThanOnceIsRefusedNamingTheFileAndTheKey) {
  struct Case {
    const char* name;
    std::optional<std::string> config;  // nullopt: no file
    std::string want;                   // empty: passes
  };
  const std::string file = dir + "/.gitconfig";
  const Case cases[] = {
      {"no file", std::nullopt, ""},
      {"not set", "[core]\n\teditor = vi\n", ""},
      {"set once", "[user]\n\tname = Ann\n", ""},
      {"twice in one section", "[user]\n\tname = Ann\n\tname = Ann Lee\n",
       file + " sets user.name 2 times; keep one of them and try again"},
      {"in two sections", "[user]\n\tname = Ann\n[core]\n\teditor = vi\n[user]\n\tname = Bo\n",
       file + " sets user.name 2 times; keep one of them and try again"},
      // git's own includes are not the file's: a write of the file never meets them.
      {"once here, once included", "[user]\n\tname = Ann\n[include]\n\tpath = extra\n", ""},
  };
  ASSERT_TRUE(fs::replaceFile(dir + "/extra", "[user]\n\tname = Included\n", 0644));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.config) ASSERT_TRUE(fs::replaceFile(file, *c.config, 0644));
    auto s = checkSetOnce("user.name");
    if (c.want.empty()) {
      EXPECT_TRUE(s) << s.error().message;
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.want);
    }
  }
}

}  // namespace
}  // namespace gitconfig
