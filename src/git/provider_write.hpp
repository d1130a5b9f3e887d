// Writers of provider secrets (push, key generation, token, gh account) all
// start here, so no writer loses data of a profile stored as a single secret,
// and no name can reach outside ~/.ssh or the profile's folder in Vault.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "vault/kv_client.hpp"

namespace git {

// Refuses names that a Vault path, a key-file name or an IdentityFile line
// could not carry as written: only ASCII letters, digits, '.', '-', '_' and
// non-ASCII bytes, not beginning with '-' or '.' (so no blank, quote, '#',
// '%', '$', '/', wildcard or control character, and never "." or "..").
// Errors: "invalid profile name %q" / "invalid provider name %q".
platform::Status validateProfileName(const std::string& name);
platform::Status validateProviderName(const std::string& name);

// The fields a writer of provider `provider` in profile `profile` starts from:
// the provider secret's current fields, or an empty table when the client
// says it is absent. When the profile is still a single secret, its fields are
// carried over first: into the "github" provider secret, or returned as the
// starting point when `provider` is "github" itself. Any read that fails for
// another reason than absence is returned as the error, and nothing has been
// written; so is a failure to carry over.
platform::Result<vault::Secret> beginProviderWrite(vault::VaultClient& client, const std::string& profile,
                                                   const std::string& provider);

}  // namespace git
