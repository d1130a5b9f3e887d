// Every path in Vault that this program reads or writes is formed here, and
// only here.
//
// Layout:
//   secret/tarn-cli/config                      the central server list
//   secret/tarn-cli/git/<profile>               a profile kept as one secret (read as "github"),
//                                               or the folder of its provider secrets
//   secret/tarn-cli/git/<profile>/<provider>    one provider of a profile
//   secret/tarn-cli/git/profiles/<name>/...     the backup <name> (see backupPath)
//   ssh-client-signer/sign/ec2-user             the SSH engine's signing endpoint
//
// Names are used as they are: callers check them first (git::validateProfileName,
// git::validateProviderName), so that no name can address anything outside its folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vault {

// The folder holding every profile; listing it gives the profile names (and
// the backup folder "profiles/").
inline constexpr std::string_view kProfileRoot = "secret/tarn-cli/git";
// The backup folder as listing kProfileRoot names it.
inline constexpr std::string_view kBackupFolderEntry = "profiles/";

// The secret holding the server list, one field per server (name -> host).
inline constexpr std::string_view kServerListPath = "secret/tarn-cli/config";

// The SSH secrets engine's role that signs user keys.
inline constexpr std::string_view kSSHSignPath = "ssh-client-signer/sign/ec2-user";

// "<kProfileRoot>/<profile>".
std::string profilePath(const std::string& profile);

// "<kProfileRoot>/<profile>/<provider>".
std::string providerPath(const std::string& profile, const std::string& provider);

// The secret tying a profile to its GitHub CLI account (field "gh_username"):
// the profile's "github" provider secret.
std::string ghMappingPath(const std::string& profile);

// "<kProfileRoot>/profiles": the folder whose listing names every backup.
std::string backupsFolder();

// "<kProfileRoot>/profiles/<name>", the folder of the backup <name>.
std::string backupPath(const std::string& name);

// "<backupPath(name)>/current": the entry that names the generation holding
// the backup <name>; written last, so a backup becomes current in one write.
std::string backupPointerPath(const std::string& name);

// "<backupPath(name)>/generations": the folder of every generation written.
std::string backupGenerationsPath(const std::string& name);

// "<backupPath(name)>/generations/<generation>/files/<i>": configuration file i.
std::string backupFilePath(const std::string& name, const std::string& generation, size_t i);

// "<backupPath(name)>/generations/<generation>/keys/<i>": key file i.
std::string backupKeyFilePath(const std::string& name, const std::string& generation, size_t i);

// Backups written before generations:
// "<backupPath(name)>/git": the git identity of the backup.
std::string backupIdentityPath(const std::string& name);

// "<backupPath(name)>/ssh/host-<i>": host block i.
std::string backupHostPath(const std::string& name, size_t i);

// "<backupPath(name)>/ssh/keys/<i>": the key pair that host block i names.
std::string backupKeyPath(const std::string& name, size_t i);

}  // namespace vault
