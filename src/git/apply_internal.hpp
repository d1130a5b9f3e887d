// The steps of applying a profile, visible to sync and to the tests.
#pragma once

#include <string>
#include <vector>

#include "git/apply.hpp"

namespace git {

// "tarn_<profile>_<provider>", the key file name under ~/.ssh.
std::string keyFileName(const std::string& profile, const std::string& provider);

// A provider's host block, checked and ready to write.
struct HostBlock {
  std::string alias;  // the stored ssh_host without surrounding blanks
  std::string text;   // the seven lines of sshconfig::buildHostBlock
  // The values of its lines as the client reads them back.
  std::string hostName;      // with '%' written as "%%"
  std::string user;          // ssh_user as stored, or "git"
  std::string identityFile;  // "~/.ssh/tarn_<profile>_<provider>"
};

// Checks every field the block carries (ssh_host, ssh_hostname, ssh_user,
// and the names in the IdentityFile path) and builds it. A refusal reads
// "invalid <field> in <provider path>: <reason>". An empty ssh_hostname
// stands for the alias, an empty ssh_user for "git"; surrounding blanks of
// the alias and the host name are dropped, so the stored " gh " and "gh"
// name the same block. A line break anywhere, trailing ones included, is
// refused, never trimmed.
platform::Result<HostBlock> buildHostBlock(const std::string& profile, const ProviderConfig& provider);

// checkProfile's checks; the blocks of the providers with an alias, in order.
platform::Result<std::vector<HostBlock>> checkedBlocks(const Profile& profile);

// An IdentityFile value as a path: "~" and "%d" are the home directory, "%%"
// a "%"; other tokens stay as written.
std::string expandKeyPath(std::string_view value, const std::string& home);

// shadowedSettings for blocks already built (or read back from the file).
std::vector<Shadowed> shadowedIn(const std::vector<HostBlock>& blocks, const Paths& paths);

// The configuration's text; empty when the file does not exist. A file that
// exists but cannot be read is an error, never an empty text.
platform::Result<std::string> readSSHConfig(const std::string& configPath);

// Puts the block in place of the alias's block (sshconfig::upsertHostBlock:
// replaced where it stands, appended when new). The caller holds the lock.
platform::Status upsertSSHConfig(const std::string& configPath, const HostBlock& block);

platform::Status writeKeys(const Paths& paths, const std::string& profile, const ProviderConfig& provider);
platform::Status setGitConfig(const ProviderConfig& provider);

}  // namespace git
