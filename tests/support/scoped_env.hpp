// Environment variables changed for the life of the object: set() and unset()
// note what the variable held before (a value, or nothing) the first time
// they touch it, and restore() or the destructor puts every one back. A test
// that leaves early on a failed ASSERT thus leaves nothing changed for the
// tests after it.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
  ~ScopedEnv() { restore(); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }
  // set() with a value, unset() without one.
  void assign(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      set(name, *value);
    else
      unset(name);
  }

  // Puts back every variable touched, the last touched first; the object can
  // be used again afterwards.
  void restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
    saved_.clear();
  }

 private:
  void remember(const std::string& name) {
    for (const auto& [known, _] : saved_)
      if (known == name) return;
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_support
