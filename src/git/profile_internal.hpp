// Reading provider secrets, shared by the profile store and the writers.
#pragma once

#include <string>

#include "git/profile.hpp"

namespace git {

// The provider record of a secret's fields: missing keys are empty, an empty
// host name falls back to the alias, an empty "pat" to "<provider>_pat".
ProviderConfig providerFromSecret(const vault::Secret& secret, const std::string& provider);

// Reads one provider secret; the client's error unchanged.
platform::Result<ProviderConfig> loadProvider(vault::VaultClient& client, const std::string& path,
                                              const std::string& provider);

}  // namespace git
