// A throwaway home directory for unit tests: HOME points at it (git's global
// configuration included, the system one ignored) for the life of the object,
// and the umask is 022 so creation modes are predictable. Removed with all its
// content on destruction, unreadable folders included.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/fs.hpp"
#include "scoped_env.hpp"

namespace testing_support {

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/tarn-test-home-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = pattern;
    home_.set("HOME", root_);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    oldMask_ = ::umask(022);
  }
  ~TempHome() {
    ::umask(oldMask_);
    home_.restore();
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Writes HOME/rel, creating its directories.
  std::string write(const std::string& rel, const std::string& content, mode_t mode = 0644) const {
    std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    (void)platform::fs::replaceFile(p, content, mode);
    ::chmod(p.c_str(), mode);
    return p;
  }
  std::string read(const std::string& rel) const {
    auto data = platform::fs::readFile(path(rel));
    return data ? *data : "<unreadable: " + data.error().message + ">";
  }
  mode_t mode(const std::string& rel) const {
    struct stat st;
    return ::stat(path(rel).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

 private:
  std::string root_;
  ScopedEnv home_;
  mode_t oldMask_;
};

}  // namespace testing_support
