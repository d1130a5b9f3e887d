// Whose identity the global git identity is, as the record of
// gitconfig/identity_record.hpp tells it. So `sync push` and `sync status`
// treat the machine's identity as that provider's only, and every other
// provider keeps the identity stored for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gitconfig/identity_record.hpp"
#include "platform/error.hpp"

namespace git {

// nullopt when there is no record; a record that does not hold two valid
// names is an error naming the file.
platform::Result<std::optional<gitconfig::IdentityOwner>> identityOwner();

// The provider of `profile` the machine's identity belongs to: the one named
// alone with --provider, else the recorded one when it is of this profile;
// empty when none is.
platform::Result<std::string> identityProvider(const std::string& profile, const std::vector<std::string>& named);

}  // namespace git
