#include "gitconfig/identity_record.hpp"

#include "platform/fs.hpp"
#include "platform/local_paths.hpp"

namespace gitconfig {

platform::Result<std::string> identityRecordPath() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return platform::local::identityRecordPath(home);
}

platform::Status forgetIdentityOwner() {
  auto path = identityRecordPath();
  if (!path) return platform::fail(path.error());
  if (!platform::fs::exists(*path)) return {};
  if (auto s = platform::fs::removeFile(*path); !s)
    return platform::fail(s.error().wrap("failed to remove the identity record"));
  return {};
}

platform::Status recordIdentityOwner(const IdentityOwner& owner) {
  auto path = identityRecordPath();
  if (!path) return platform::fail(path.error());
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(*path), 0700); !s) return s;
  if (auto s = platform::fs::replaceFile(*path, owner.profile + "\n" + owner.provider + "\n", 0600); !s)
    return platform::fail(s.error().wrap("failed to write the identity record"));
  return {};
}

}  // namespace gitconfig
