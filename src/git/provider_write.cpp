// Placeholder until the profile store lands.
#include "git/provider_write.hpp"

namespace git {

platform::Status ValidateProfileName(const std::string&) { return platform::fail("not available in this build yet"); }
platform::Status ValidateProviderName(const std::string&) { return platform::fail("not available in this build yet"); }
platform::Result<Secret> beginProviderWrite(VaultClient&, const std::string&, const std::string&) {
  return platform::fail("not available in this build yet");
}

}  // namespace git
