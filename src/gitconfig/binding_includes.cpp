#include "gitconfig/binding_includes.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "gitconfig/entries.hpp"
#include "platform/local_paths.hpp"

namespace gitconfig {

namespace {

constexpr auto kBindingsWait = std::chrono::seconds(10);

bool anyBindingFile(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.starts_with(kBindingFilePrefix); });
}

}  // namespace

platform::Result<BindPaths> bindPaths() {
  std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return BindPaths{.dir = platform::local::bindingsDir(home),
                   .allowedSigners = platform::local::allowedSignersPath(home),
                   .lock = platform::local::bindingsLockPath(home)};
}

platform::Result<platform::fs::FileLock> lockBindings(const BindPaths& bp) {
  // The lock file lies inside this folder, so the folder has to exist before the lock can be
  // taken.
  if (auto s = platform::fs::mkdirAll(bp.dir, 0700); !s)
    return platform::fail(s.error().wrap("failed to create " + bp.dir));
  auto lock = platform::fs::FileLock::acquire(bp.lock, kBindingsWait);
  if (!lock) return platform::fail(lock.error().wrap("failed to lock bindings"));
  return lock;
}

platform::Result<std::optional<platform::fs::FileLock>> lockBindingsIfAny() {
  auto bp = bindPaths();
  // An unset home counts as having no bindings here; it is not an error of this function.
  if (!bp) return std::optional<platform::fs::FileLock>();
  auto names = platform::fs::listDir(bp->dir);
  if (!names) {
    if (names.error().isNotFound()) return std::optional<platform::fs::FileLock>();
    return platform::fail(names.error());
  }
  if (!anyBindingFile(*names)) return std::optional<platform::fs::FileLock>();
  auto lock = lockBindings(*bp);
  if (!lock) return platform::fail(lock.error());
  return std::optional<platform::fs::FileLock>(std::move(*lock));
}

platform::Status moveBindingsLast(const std::string& file) {
  auto bp = bindPaths();
  if (!bp) return {};
  auto names = platform::fs::listDir(bp->dir);
  if (!names) return names.error().isNotFound() ? platform::Status() : platform::fail(names.error());
  if (!anyBindingFile(*names)) return {};
  const Where where = {"--file", file};
  auto entries = fileEntries(where);
  if (!entries) return platform::fail(entries.error());
  constexpr std::string_view kSection = "includeif.", kName = ".path";
  const std::string ours = bp->dir + "/" + std::string(kBindingFilePrefix);
  std::vector<std::pair<std::string, std::string>> includes;  // condition, file; in the file's order
  for (const auto& [key, value] : *entries) {
    if (key.starts_with(kSection) && key.ends_with(kName) && value.starts_with(ours))
      includes.emplace_back(key.substr(kSection.size(), key.size() - kSection.size() - kName.size()), value);
  }
  // Directory bindings' includes first, then those by remote, each kind in
  // the order it was in: where both match, the binding by remote decides.
  std::stable_partition(includes.begin(), includes.end(),
                        [](const auto& include) { return !include.first.starts_with(kRemoteCondition); });
  for (const auto& [condition, included] : includes) {
    auto removed = removeInclude(condition, included, where);
    if (!removed) return platform::fail(removed.error());
    if (auto s = addInclude(condition, included, where); !s) return s;
  }
  return {};
}

}  // namespace gitconfig
