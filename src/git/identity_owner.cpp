/*
 * Reads the recorded owner of the global identity and checks both names before anyone uses them.
 * An absent record passes through as an empty optional, not an error.
 */
#include "git/identity_owner.hpp"

#include "git/names.hpp"

namespace git {

platform::Result<std::optional<gitconfig::IdentityOwner>> identityOwner() {
  auto record = gitconfig::readIdentityRecord();
  if (!record || !*record) return record;
  if (!validateProfileName((*record)->profile) || !validateProviderName((*record)->provider)) {
    auto path = gitconfig::identityRecordPath();
    return platform::fail(gitconfig::invalidIdentityRecord(path ? *path : std::string()));
  }
  return record;
}

platform::Result<std::string> identityProvider(const std::string& profile, const std::vector<std::string>& named) {
  // A single named provider settles it, so the record is not read and an invalid one cannot fail
  // the call.
  if (named.size() == 1) return named.front();
  auto owner = identityOwner();
  if (!owner) return platform::fail(owner.error());
  if (*owner && (*owner)->profile == profile) return (*owner)->provider;
  return std::string();
}

}  // namespace git
