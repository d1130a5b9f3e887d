#include "git/identity_owner.hpp"

#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/text.hpp"

namespace git {

namespace {

platform::Result<std::string> recordPath() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) return platform::fail("$HOME is not defined");
  return platform::local::identityRecordPath(home);
}

}  // namespace

platform::Status forgetIdentityOwner() {
  auto path = recordPath();
  if (!path) return platform::fail(path.error());
  if (!platform::fs::exists(*path)) return {};
  if (auto s = platform::fs::removeFile(*path); !s)
    return platform::fail(s.error().wrap("failed to remove the identity record"));
  return {};
}

platform::Status recordIdentityOwner(const IdentityOwner& owner) {
  auto path = recordPath();
  if (!path) return platform::fail(path.error());
  if (auto s = platform::fs::mkdirAll(platform::fs::dirName(*path), 0700); !s) return s;
  if (auto s = platform::fs::replaceFile(*path, owner.profile + "\n" + owner.provider + "\n", 0600); !s)
    return platform::fail(s.error().wrap("failed to write the identity record"));
  return {};
}

platform::Result<std::optional<IdentityOwner>> identityOwner() {
  auto path = recordPath();
  if (!path) return platform::fail(path.error());
  auto read = platform::fs::readFileIfExists(*path);
  if (!read) return platform::fail(read.error().wrap("failed to read the identity record"));
  if (!*read) return std::optional<IdentityOwner>();
  std::string_view text = **read;
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto lines = platform::split(text, '\n');
  if (lines.size() != 2 || !validateProfileName(lines[0]) || !validateProviderName(lines[1]))
    return platform::fail(
        platform::formatf("invalid identity record %s: expected a profile and a provider name", *path));
  return std::optional<IdentityOwner>(IdentityOwner{.profile = lines[0], .provider = lines[1]});
}

platform::Result<std::string> identityProvider(const std::string& profile, const std::vector<std::string>& named) {
  if (named.size() == 1) return named.front();
  auto owner = identityOwner();
  if (!owner) return platform::fail(owner.error());
  if (*owner && (*owner)->profile == profile) return (*owner)->provider;
  return std::string();
}

}  // namespace git
