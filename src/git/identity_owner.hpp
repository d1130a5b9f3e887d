// Whose identity the global git identity is. Applying a profile sets the
// global name and e-mail from its first provider and records that provider
// here (~/.tarn/git-identity: the profile's name, then the provider's, a
// line each); every other write of the global identity (restore, undo)
// forgets it. So `sync push` and `sync status` treat the
// machine's identity as that provider's only, and every other provider
// keeps the identity stored for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace git {

struct IdentityOwner {
  std::string profile;
  std::string provider;
};

// Forgets the record; done before every change of the global identity
// (change::execute), so that an interrupted change leaves none.
platform::Status forgetIdentityOwner();
platform::Status recordIdentityOwner(const IdentityOwner& owner);
// nullopt when there is no record; a record that does not hold two valid
// names is an error naming the file.
platform::Result<std::optional<IdentityOwner>> identityOwner();

// The provider of `profile` the machine's identity belongs to: the one named
// alone with --provider, else the recorded one when it is of this profile;
// empty when none is.
platform::Result<std::string> identityProvider(const std::string& profile, const std::vector<std::string>& named);

}  // namespace git
