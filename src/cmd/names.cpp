// The checks every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "git/provider_write.hpp"
#include "platform/fs.hpp"

namespace cmd {

// The provider name is looked at only when the profile name passed, so at most one error is
// printed. A null provider skips that second check.
bool namesAccepted(const std::string& profile, const std::string* provider) {
  auto checked = git::validateProfileName(profile);
  if (checked && provider) checked = git::validateProviderName(*provider);
  if (!checked) failWith(checked.error());
  return bool(checked);
}

bool homeAccepted() {
  const std::string home = platform::fs::homeDir();
  if (home.empty()) {
    fail("home.unset");
    return false;
  }
  // The empty case has returned above, so front() has a character to read.
  if (home.front() != '/') {
    fail("home.relative", home);
    return false;
  }
  return true;
}

}  // namespace cmd
