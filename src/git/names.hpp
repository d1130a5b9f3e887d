// The names of profiles and providers, checked before they address anything:
// a name becomes one path segment in Vault, part of a key file's name in
// ~/.ssh and part of the IdentityFile line of a host block.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace git {

// Refuses names that a Vault path, a key-file name or an IdentityFile line
// could not carry as written: only ASCII letters, digits, '.', '-', '_' and
// non-ASCII bytes, not beginning with '-' or '.' (so no blank, quote, '#',
// '%', '$', '/', wildcard or control character, and never "." or "..").
// Errors: "invalid profile name %q" / "invalid provider name %q".
platform::Status validateProfileName(const std::string& name);
platform::Status validateProviderName(const std::string& name);

}  // namespace git
