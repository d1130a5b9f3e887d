// Backup of the whole SSH client setup and the global git identity: the
// record that `tarn git backup` stores in Vault and `tarn git restore` writes
// back, and the capture that reads it from the machine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace git {

// One host block of ~/.ssh/config.
struct BackupSSHHostConfig {
  std::string Host;  // the block's patterns joined with single spaces
  std::string HostName;
  std::string User;
  std::string Port;  // kept as text
  std::string IdentityFile;
  std::map<std::string, std::string> OtherOptions;  // lower-case keyword -> value

  bool operator==(const BackupSSHHostConfig&) const = default;
};

struct SSHKeyPair {
  std::string PrivateKey;  // the key file, byte for byte
  std::string PublicKey;   // the ".pub" companion, byte for byte

  bool operator==(const SSHKeyPair&) const = default;
};

struct BackupProfile {
  std::string GitUserName;
  std::string GitUserEmail;
  std::vector<BackupSSHHostConfig> SSHHosts;  // in file order
  // Keyed by the IdentityFile text as the configuration writes it ("~/.ssh/id").
  std::map<std::string, SSHKeyPair> SSHKeys;

  bool operator==(const BackupProfile&) const = default;
};

// Reads the global git name and e-mail, every host block of $HOME/.ssh/config
// and the key pair each block's IdentityFile names. Writes and prints nothing.
platform::Result<BackupProfile> BackupCurrentSettings();

// Every host block of an OpenSSH client configuration file. A missing file
// gives no blocks. Only "Host" lines start blocks; Match and Include are kept
// as plain options of the block above them.
platform::Result<std::vector<BackupSSHHostConfig>> parseAllSSHHosts(const std::string& path);

// "~/rest" becomes $HOME joined with rest (cleaned); anything else is returned
// as it is.
std::string expandPath(const std::string& path);

}  // namespace git
