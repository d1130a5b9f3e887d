// The record of whose identity the global git identity is
// (~/.tarn/git-identity: a profile's name, then its provider's, a line
// each). Applying a profile sets the global name and e-mail from its first
// provider and records that provider here; every other write of the global
// identity (restore, undo) forgets it before it changes the identity. Its
// names are checked as names by git/identity_owner.hpp.
#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace gitconfig {

struct IdentityOwner {
  std::string profile;
  std::string provider;
};

// The record's path under $HOME; "$HOME is not defined" when it is empty or
// unset.
platform::Result<std::string> identityRecordPath();

// Forgets the record; done before every change of the global identity
// (change::execute), so that an interrupted change leaves none.
platform::Status forgetIdentityOwner();
platform::Status recordIdentityOwner(const IdentityOwner& owner);

// The record as written: nullopt when there is none; a file that is not two
// lines is invalidIdentityRecord. The names are not checked here.
platform::Result<std::optional<IdentityOwner>> readIdentityRecord();
// "invalid identity record <path>: expected a profile and a provider name"
platform::Error invalidIdentityRecord(const std::string& path);

}  // namespace gitconfig
