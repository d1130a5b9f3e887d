/*
 * Checks and renders the fields one after another, then joins them into the block, so a refused
 * field gives its error and never a partial block.
 */
#include "sshconfig/host_block.hpp"

#include "sshconfig/value.hpp"

namespace sshconfig {

platform::Result<std::string> buildHostBlock(const HostBlockFields& fields) {
  // Trimmed before the check, so the string that is checked is the one written.
  const std::string alias = trimBlanks(fields.alias);
  if (auto s = checkAlias(alias); !s) return platform::fail(s.error());
  auto hostName = renderHostName(trimBlanks(fields.hostName));
  if (!hostName) return platform::fail(hostName.error());
  auto user = renderUser(fields.user);
  if (!user) return platform::fail(user.error());
  auto identityFile = renderIdentityFile(fields.identityFile);
  if (!identityFile) return platform::fail(identityFile.error());
  std::string block;
  block += "Host " + alias + "\n";
  block += "  HostName " + *hostName + "\n";
  block += "  User " + *user + "\n";
  block += "  IdentityFile " + *identityFile + "\n";
  block += "  IdentitiesOnly yes\n";
  // Probes every 60 seconds and 30 unanswered ones let a silent connection last about 30 minutes.
  block += "  ServerAliveInterval 60\n";
  block += "  ServerAliveCountMax 30\n";
  return block;
}

}  // namespace sshconfig
