// Helpers shared by the profile store, sync, key and token writers.
#pragma once

#include <string>

#include "git/profile.hpp"

namespace git {

// "secret/tarn-cli/git/<name>" and "secret/tarn-cli/git/<profile>/<provider>".
std::string profilePath(const std::string& name);
std::string providerPath(const std::string& profile, const std::string& provider);

// The provider record of a secret's fields: missing keys are empty, an empty
// host name falls back to the alias, an empty "pat" to "<provider>_pat".
ProviderConfig providerFromSecret(const Secret& secret, const std::string& provider);

// Reads one provider secret; the client's error unchanged.
platform::Result<ProviderConfig> loadProvider(VaultClient& client, const std::string& path,
                                              const std::string& provider);

}  // namespace git
