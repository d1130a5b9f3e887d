// The name check every handler makes before touching Vault or ~/.ssh.
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "git/provider_write.hpp"

namespace cmd {

bool namesAccepted(const std::string& profile, const std::string* provider) {
  auto checked = git::validateProfileName(profile);
  if (checked && provider) checked = git::validateProviderName(*provider);
  if (!checked) failWith(checked.error());
  return bool(checked);
}

}  // namespace cmd
