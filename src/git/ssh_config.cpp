// The provider host blocks in ~/.ssh/config, written through sshconfig.

#include "git/apply_internal.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "sshconfig/edit.hpp"
#include "sshconfig/host_block.hpp"
#include "sshconfig/value.hpp"
#include "vault/paths.hpp"

namespace git {

namespace {

// sshconfig's errors begin with its own field name ("alias must not ...");
// the user knows the stored field ("ssh_host"), so only the reason is kept.
std::string reasonOf(const platform::Error& error, std::string_view sshField) {
  std::string_view message = error.message;
  if (message.starts_with(sshField) && message.size() > sshField.size() && message[sshField.size()] == ' ')
    message.remove_prefix(sshField.size() + 1);
  return std::string(message);
}

platform::Error invalidField(const std::string& profile, const std::string& provider, std::string_view field,
                             const std::string& reason) {
  return platform::Error(
      platform::formatf("invalid %s in %s: %s", std::string(field), vault::providerPath(profile, provider), reason));
}

}  // namespace

platform::Result<HostBlock> buildHostBlock(const std::string& profile, const ProviderConfig& provider) {
  const std::string alias = sshconfig::trimBlanks(provider.sshHost);
  if (auto s = sshconfig::checkAlias(alias); !s)
    return platform::fail(invalidField(profile, provider.provider, "ssh_host", reasonOf(s.error(), "alias")));
  const std::string hostName = provider.sshHostname.empty() ? alias : sshconfig::trimBlanks(provider.sshHostname);
  auto renderedHostName = sshconfig::renderHostName(hostName);
  if (!renderedHostName)
    return platform::fail(
        invalidField(profile, provider.provider, "ssh_hostname", reasonOf(renderedHostName.error(), "HostName")));
  // Every Git host's SSH login is "git"; the commit name is not a login.
  const std::string user = provider.sshUser.empty() ? std::string("git") : provider.sshUser;
  if (auto s = sshconfig::renderUser(user); !s)
    return platform::fail(invalidField(profile, provider.provider, "ssh_user", reasonOf(s.error(), "User")));
  const std::string identityFile = "~/.ssh/" + keyFileName(profile, provider.provider);
  auto block =
      sshconfig::buildHostBlock({.alias = alias, .hostName = hostName, .user = user, .identityFile = identityFile});
  if (!block)
    return platform::fail(invalidField(profile, provider.provider, "profile or provider name", block.error().message));
  return HostBlock{.alias = alias,
                   .text = std::move(*block),
                   .hostName = std::move(*renderedHostName),
                   .user = user,
                   .identityFile = identityFile};
}

platform::Result<std::string> readSSHConfig(const std::string& configPath) {
  auto read = platform::fs::readFileIfExists(configPath);
  // Rewriting a file we could not read would throw its content away.
  if (!read) return platform::fail(read.error().wrap("failed to read SSH config"));
  return std::move(*read).value_or(std::string());
}

platform::Status upsertSSHConfig(const std::string& configPath, const HostBlock& block) {
  auto content = readSSHConfig(configPath);
  if (!content) return platform::fail(content.error());
  return platform::fs::replaceFile(configPath, sshconfig::upsertHostBlock(*content, block.alias, block.text), 0600);
}

}  // namespace git
