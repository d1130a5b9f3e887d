// Placeholder until the profile store lands.
#include "git/profile.hpp"

namespace git {

platform::Result<std::vector<std::string>> ListProfiles(VaultClient&) {
  return platform::fail("profiles not available in this build yet");
}
platform::Result<Profile> LoadProfile(VaultClient&, const std::string&) {
  return platform::fail("profiles not available in this build yet");
}
platform::Status DeleteProfile(VaultClient&, const std::string&) {
  return platform::fail("profiles not available in this build yet");
}

}  // namespace git
