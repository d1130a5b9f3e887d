#include "git/identity_owner.hpp"

#include "git/names.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace git {

platform::Result<std::optional<gitconfig::IdentityOwner>> identityOwner() {
  auto path = gitconfig::identityRecordPath();
  if (!path) return platform::fail(path.error());
  auto read = platform::fs::readFileIfExists(*path);
  if (!read) return platform::fail(read.error().wrap("failed to read the identity record"));
  if (!*read) return std::optional<gitconfig::IdentityOwner>();
  std::string_view text = **read;
  if (text.ends_with('\n')) text.remove_suffix(1);
  auto lines = platform::split(text, '\n');
  if (lines.size() != 2 || !validateProfileName(lines[0]) || !validateProviderName(lines[1]))
    return platform::fail(
        platform::formatf("invalid identity record %s: expected a profile and a provider name", *path));
  return std::optional<gitconfig::IdentityOwner>(gitconfig::IdentityOwner{.profile = lines[0], .provider = lines[1]});
}

platform::Result<std::string> identityProvider(const std::string& profile, const std::vector<std::string>& named) {
  if (named.size() == 1) return named.front();
  auto owner = identityOwner();
  if (!owner) return platform::fail(owner.error());
  if (*owner && (*owner)->profile == profile) return (*owner)->provider;
  return std::string();
}

}  // namespace git
